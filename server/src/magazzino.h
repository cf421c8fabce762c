// What the server keeps: accounts and their devices, the per-device queues, the order of
// group commits, registration codes, key packages and what is known of attachment blobs.
// Every write that is acknowledged to a client is committed first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cripto/bytes.h"
#include "database.h"
#include "ordine_gruppi.h"
#include "orologio.h"

namespace server {

struct Identita {
    std::string account;
    std::string dispositivo;  // "-" for the principal device
};

struct Credenziali {
    Identita identita;
    std::string token;  // given once, stored only as its SHA-256
};

// An account as registration sees it.
struct AccountRegistrato {
    std::string id;
    std::optional<std::string> pin;  // Argon2id, encoded form
    std::optional<std::string> nome_utente;
};

// A pending SMS code: only its salted hash is kept.
struct CodiceInAttesa {
    cripto::Bytes sale;
    cripto::Bytes impronta;
    std::int64_t scade;
    std::int64_t tentativi;  // wrong attempts still allowed
};

// A key package lives as long as its lifetime (84 days): after that it is neither counted
// nor handed out, and the periodic clean-up drops it.
inline constexpr std::int64_t durata_key_package_ms = 7'257'600'000;

struct KeyPackageDi {
    std::string dispositivo;
    std::string dati;  // base64, as uploaded
};

// How much one device's queue may hold; a send that would pass it is refused whole.
struct QuotaCoda {
    std::int64_t elementi;
    std::int64_t byte;
};

enum class Accodato { si, gia_accodato, epoca_sbagliata, non_membro, coda_piena };

struct Elemento {
    std::int64_t seq;
    std::string dati;
};

// A linked device as the device list shows it.
struct DispositivoCollegato {
    std::string id;
    std::string nome;
    std::string tipo;
    std::int64_t creato;
    std::optional<std::int64_t> ultimo;  // last request, to the minute
};

// A request to join a group through an invitation link, waiting for the link's owner.
struct RichiestaIngresso {
    std::string id;
    std::string invito;
    std::string account;  // who asks
    std::string prova;    // checked by the owner, who knows the link's secret
};

enum class EsitoInvito { registrato, di_altri, troppi };

enum class EsitoEliminazione { eliminato, sconosciuto, di_altri };

// A large file as its routes check it: whose, its declared size and pieces.
struct Grande {
    std::string account;
    std::int64_t byte;
    std::int64_t pezzi;
};

enum class EsitoPezzo { preso, grande_sconosciuto, pezzo_assente };

// What deleting an account leaves to remove from disk: its blobs and its large files.
struct FileDellAccount {
    std::vector<std::string> allegati;
    std::vector<std::string> grandi;
};

// An account an address book found by the fingerprint of its number.
struct ImprontaTrovata {
    std::string impronta;
    std::string id;
    std::optional<std::string> nome_utente;
};

enum class EsitoBlocco { fatto, sconosciuto, troppi };

// A report as the operator reads it; `messaggi` is the evidence, JSON.
struct Segnalazione {
    std::int64_t n;
    std::string account;  // who reported
    std::string contatto;
    std::string motivo;
    std::string messaggi;
    std::int64_t creato;
};

enum class EsitoAccettazione { accettato, sconosciuto, altro_invitante };

// An account's friend invitations: those it brought, and whether it came through one.
struct StatoInviti {
    std::int64_t invitati;   // accounts it brought that have lasted long enough
    std::int64_t in_attesa;  // the others
    bool premiato;
    bool drive;  // the storage service linked the account
};

struct NuovaRichiesta {
    enum class Esito { fatta, invito_sconosciuto, troppe } esito;
    std::string id;
    std::string proprietario;  // the invitation's owner account
};

// Who may add an account to groups: everybody ("tutti"), nobody ("nessuno"), or, for the
// other rules, the accounts its devices listed in `ammessi`.
struct RegolaGruppi {
    std::string regola = "tutti";
    std::set<std::string> ammessi;
};

class Magazzino {
public:
    Magazzino(Database& db, const Orologio& orologio) : db_(db), orologio_(orologio) {}

    Credenziali crea_account();
    Credenziali crea_dispositivo(const std::string& account);  // throws when the account is unknown
    // The device of a token; notes its activity (at most once a minute) and that a newly
    // linked device used its token. A device approved but unused past its time is refused.
    std::optional<Identita> autentica(const std::string& token);
    std::vector<std::string> dispositivi(const std::string& account);
    // Every device of the given accounts, by account and id.
    std::vector<Identita> dispositivi(const std::set<std::string>& account);
    // The account's linked devices (not the principal) that hold a slot: in use, or
    // approved and still in time. Oldest first.
    std::vector<DispositivoCollegato> dispositivi_collegati(const std::string& account);
    // Revokes the token, drops the device's queue, key packages, link and push token, and
    // raises the account's device-list version: false when there was no such device.
    bool rimuovi_dispositivo(const Identita& dispositivo);
    // Drops the devices approved but never used in time.
    void rimuovi_non_finiti();
    bool account_esiste(const std::string& account);
    std::int64_t dv(const std::string& account);

    // Queues `dati` for the given devices in one transaction: all of them or, when a
    // queue would pass `quota` or the group refuses (ordine_gruppi.h), none. The data is
    // stored once; each queue counts its full size against its quota.
    Accodato accoda(const std::string& mittente, const std::vector<Identita>& destinatari, const std::string& dati,
                    std::optional<std::int64_t> scade, const std::optional<MessaggioDiGruppo>& gruppo,
                    QuotaCoda quota);

    // Items not yet confirmed and not expired, in order, bounded in count and bytes.
    std::vector<Elemento> coda(const Identita& dispositivo, std::size_t max_byte);
    bool in_coda(const Identita& dispositivo);  // whether coda() would give anything
    void conferma(const Identita& dispositivo, std::int64_t fino);
    void elimina_scaduti();
    std::int64_t orologio_ms() const { return orologio_.adesso_ms(); }
    Database& database() { return db_; }

    // The server's secret key (segreto.h), given once at start.
    void imposta_segreto(cripto::Bytes segreto) { segreto_ = std::move(segreto); }
    const cripto::Bytes& segreto() const;
    // Remembers a challenge as used until it expires: false when it already was.
    bool usa_sfida(const std::string& chiave, std::int64_t scade);
    void salva_codice(const std::string& numero, const CodiceInAttesa& codice);  // replaces a pending one
    std::optional<CodiceInAttesa> codice(const std::string& numero);
    void tentativo_fallito(const std::string& numero);

    std::optional<AccountRegistrato> account_del_numero(const std::string& numero);
    std::optional<AccountRegistrato> account_registrato(const std::string& id);
    std::optional<std::string> account_del_nome(const std::string& nome_utente);
    // Creates the account of `numero` (no `account`), or gives the existing account's
    // principal device a new token: its earlier tokens, queue and key packages belonged to
    // the old identity and go. `pin` and `nome_utente`, when given, are stored. Uses up the code.
    Credenziali registra(const std::string& numero, const std::optional<std::string>& account,
                         const std::optional<std::string>& pin, const std::optional<std::string>& nome_utente);
    void cambia_numero(const std::string& account, const std::string& numero);  // uses up the code
    // Drops the account with all it holds: the ids of its blobs and large files, whose
    // files are to go too.
    FileDellAccount elimina_account(const std::string& account);

    // Stores the device's key packages (after dropping its old ones with `sostituisci`);
    // false, storing nothing, when it would then hold more than `massimo`.
    bool aggiungi_key_package(const Identita& dispositivo, const std::vector<std::string>& lista, bool sostituisci,
                              std::int64_t massimo);
    std::int64_t key_package(const Identita& dispositivo);
    // Hands out, and forgets, the oldest key package of every device of `account` but `escluso`.
    std::vector<KeyPackageDi> prendi_key_package(const std::string& account, const Identita& escluso);
    // Hands out, and forgets, up to `n` of one device's.
    std::vector<KeyPackageDi> prendi_key_package(const Identita& dispositivo, std::int64_t n);

    // Group invitation links and join requests (magazzino_gruppi.cpp). An account holds at
    // most `massimo` links; registering its own again changes nothing.
    EsitoInvito registra_invito(const std::string& account, const std::string& id, std::int64_t massimo);
    // Drops the link and its requests: false when `account` does not own it.
    bool elimina_invito(const std::string& account, const std::string& id);
    // Replaces the account's earlier request for the same link; refused when the link
    // already has `massimo` requests of other accounts.
    NuovaRichiesta richiedi_ingresso(const std::string& invito, const std::string& account, const std::string& prova,
                                     std::int64_t massimo);
    // The requests for the links of `proprietario`, oldest first, at most `massimo`.
    std::vector<RichiestaIngresso> richieste_ingresso(const std::string& proprietario, std::int64_t massimo);
    std::int64_t richieste_in_attesa(const std::string& proprietario);
    bool elimina_richiesta(const std::string& proprietario, const std::string& id);

    void imposta_regola_gruppi(const std::string& account, const RegolaGruppi& regola);
    RegolaGruppi regola_gruppi(const std::string& account);
    // Whether `account`'s rule lets `chi` add it to a group.
    bool ammesso_nei_gruppi(const std::string& account, const std::string& chi);

    // Photos: their id, or nothing when the account already holds `massimo`.
    std::optional<std::string> salva_foto(const std::string& account, std::string_view dati, std::int64_t massimo);
    std::optional<std::string> foto(const std::string& fid);
    bool elimina_foto(const std::string& account, const std::string& fid);

    // The address book and contacts (magazzino_contatti.cpp). An account by the
    // fingerprint of its number;
    std::optional<AccountRegistrato> account_dell_impronta(const std::string& impronta);
    // the accounts of `impronte`, `escluso` never among them.
    std::vector<ImprontaTrovata> account_delle_impronte(const std::set<std::string>& impronte,
                                                        const std::string& escluso);
    // Blocks or unblocks; blocking an account that does not exist or past `massimo`
    // blocked accounts stores nothing.
    EsitoBlocco blocca(const std::string& account, const std::string& bloccato, bool blocca, std::int64_t massimo);
    // Those among `account` that blocked `mittente`.
    std::set<std::string> bloccano(const std::string& mittente, const std::set<std::string>& account);
    void salva_segnalazione(const std::string& account, const std::string& contatto, const std::string& motivo,
                            const std::string& messaggi);
    void segnalazioni(const std::function<void(const Segnalazione&)>& ciascuna);  // oldest first
    void salva_push(const Identita& dispositivo, const std::string& piattaforma, const std::string& token);

    // Friend invitations and the codes that link the outside services (magazzino_inviti.cpp).
    // An account accepts one inviter: the same again changes nothing.
    EsitoAccettazione accetta_invito(const std::string& account, const std::string& invitante);
    // An invited account counts once it has existed for `attesa_ms`.
    StatoInviti stato_inviti(const std::string& account, std::int64_t attesa_ms);
    // A new random code of `tipo` for the account, replacing its pending one of that kind;
    // only its SHA-256 is kept, until `durata_ms` have passed.
    std::string nuovo_codice_servizio(const std::string& account, const std::string& tipo, std::int64_t durata_ms);
    // Uses the code up: the account it was made for, none when it is unknown, used or
    // expired. A drive code records the account's link to the storage service.
    std::optional<std::string> riscatta_codice_servizio(const std::string& tipo, const std::string& codice);

    // Calls (magazzino_chiamate.cpp). The account broadcasting in call `cid`: the first to
    // claim it until `scade_ms`; claiming again extends the claim of the same account.
    std::string conduttore_diretta(const std::string& cid, const std::string& account, std::int64_t scade_ms);
    std::optional<std::string> conduttore_diretta(const std::string& cid);
    // A new diagnostic session of `account` in call `cid`, open until `scade_ms`.
    std::string nuova_diagnosi(const std::string& account, const std::string& cid, std::int64_t scade_ms);
    // Appends lines to an open session of that call, at most `massimo` lines in all: false
    // when there is no such session (unknown, another call's, or past its time).
    bool aggiungi_diagnosi(const std::string& d, const std::string& cid, const std::vector<std::string>& righe,
                           std::int64_t massimo);
    // Every line of the call's sessions, in order, each with its session.
    std::vector<std::pair<std::string, std::string>> righe_diagnosi(const std::string& cid);

    // Attachment blobs (magazzino_allegati.cpp): what is known of them; their bytes are
    // files (cartella_allegati.h). A blob past its time (regola_allegati.h) is unknown at
    // once, before the clean-up drops it.
    std::int64_t byte_allegati(const std::string& account);  // what the account's blobs take
    // Records the blob `chi` uploaded; false, recording nothing, when the account's blobs
    // would then take more than `quota` bytes.
    bool salva_allegato(const std::string& aid, const Identita& chi, std::int64_t byte, std::int64_t destinatari,
                        std::int64_t quota);
    // Records that `chi` fetched the blob, and when every device it is meant for has:
    // false when it is unknown.
    bool prendi_allegato(const std::string& aid, const Identita& chi);
    // Only the uploader's account deletes a blob.
    EsitoEliminazione elimina_allegato(const std::string& aid, const std::string& account);
    // Drops the blobs past their time: their ids, whose files are to go too.
    std::vector<std::string> elimina_allegati_scaduti();
    bool allegato_registrato(const std::string& aid);  // past its time or not

    // Large files (magazzino_grandi.cpp): what is known of them and of their pieces, whose
    // bytes are files (cartella_grandi.h). A file past its time (regola_grandi.h) is unknown
    // at once, before the clean-up drops it.
    std::int64_t byte_grandi(const std::string& account);  // declared sizes, unfinished files too
    // Records the file `chi` declares; false, recording nothing, when the account's large
    // files would then take more than `quota` bytes.
    bool crea_grande(const std::string& gid, const Identita& chi, std::int64_t byte, std::int64_t pezzi,
                     std::int64_t destinatari, std::int64_t quota);
    std::optional<Grande> grande(const std::string& gid);
    // Records piece `indice` as stored (again, for one replaced): the file is complete with
    // its last piece, and waits a day more for the next one until then. False when it is unknown.
    bool salva_pezzo(const std::string& gid, std::int64_t indice);
    // Records that `chi` fetched the piece; a device has the file once it fetched every
    // piece, and the file goes as a blob does once every device it is meant for has it.
    EsitoPezzo prendi_pezzo(const std::string& gid, std::int64_t indice, const Identita& chi);
    // Only the uploader's account deletes a large file.
    EsitoEliminazione elimina_grande(const std::string& gid, const std::string& account);
    // Drops the files past their time: their ids, whose pieces are to go too.
    std::vector<std::string> elimina_grandi_scaduti();
    // The pieces recorded for the file, past its time or not; none when it is unknown.
    std::optional<std::vector<std::int64_t>> pezzi_registrati(const std::string& gid);

private:
    // Drops a device's queue, key packages, link and push token and raises dv; inside a
    // transaction.
    void rimuovi(const Identita& dispositivo);
    // Drops the bodies among `corpi` (or the ids the statement returns) that no queue row
    // references any more; inside a transaction.
    void elimina_orfani(Istruzione& tolti);
    void elimina_orfani(std::vector<std::int64_t> corpi);
    // Drops the fetches of the blobs the statement deleted and returned; inside a
    // transaction. Their ids.
    std::vector<std::string> togli_allegati(Istruzione& tolti);
    // The devices a blob still waits for (regola_allegati.h).
    std::int64_t senza_allegato(const std::string& aid, const Identita& autore);
    // The same for large files: the statement deleted and returned them, inside a
    // transaction; a device has a file once it fetched all its `pezzi`.
    std::vector<std::string> togli_grandi(Istruzione& tolti);
    std::int64_t senza_grande(const std::string& gid, const Identita& autore, std::int64_t pezzi);
    Credenziali nuove_credenziali(const std::string& account, const std::string& dispositivo);
    std::optional<AccountRegistrato> account_dove(const char* colonna, const std::string& valore);
    Database& db_;
    const Orologio& orologio_;
    cripto::Bytes segreto_;
};

}  // namespace server
