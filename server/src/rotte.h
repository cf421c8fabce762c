// The REST interface under /v1/: authentication, CORS, and the endpoints.
#pragma once

#include <boost/beast/http/file_body.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "attese.h"
#include "cartella_allegati.h"
#include "cartella_grandi.h"
#include "collegamenti.h"
#include "frequenza.h"
#include "gettone_riunioni.h"
#include "limiti.h"
#include "magazzino.h"
#include "richiesta_json.h"
#include "sms.h"
#include "verifica.h"

namespace server {

// A blob is the one answer streamed from its file; every other answer is text.
using RispostaFile = http::response<http::file_body>;
using RispostaQualsiasi = std::variant<Risposta, RispostaFile>;
using Rispondi = std::function<void(RispostaQualsiasi)>;

// What a long-poll waits on: a device's queue, or a pending link's decision.
inline std::string chiave_attesa(const Identita& d) { return d.account + "/" + d.dispositivo; }
inline std::string chiave_attesa(const std::string& cid) { return "collega/" + cid; }

// A photo's ciphertext: 921,600 bytes of picture and the 16-byte tag of its encryption.
inline constexpr std::size_t max_foto_byte = 921600 + 16;
inline constexpr const char* foto_troppo_grande = "Foto troppo grande";

// An attachment blob's ciphertext: 25 MiB of file and the 16-byte tag of its encryption.
inline constexpr std::size_t max_allegato_byte = 25u * 1024 * 1024 + 16;
inline constexpr const char* allegato_troppo_grande = "Allegato troppo grande";
inline constexpr std::size_t max_destinatari = 5000;  // accounts of one send, and of one blob

// A large file's piece: 4 MiB of file and its 16-byte tag at most (regola_grandi.h).
inline constexpr const char* pezzo_troppo_grande = "Pezzo troppo grande";

// The body of an upload the listener writes to a file: the most it may take, and the
// refusal past it.
struct CorpoSuFile {
    std::size_t limite;
    const char* troppo_grande;
};

// Which piece of which large file an upload is, and the exact size it must have.
struct PezzoGrande {
    std::string gid;
    std::int64_t indice;
    std::uint64_t byte;
};

// An upload checked from its request's header, a blob or a large file's piece: its body
// goes to `file`, a temporary name that is removed unless the upload completes.
struct Caricamento {
    Identita chi;
    FileTemporaneo file;
    std::int64_t destinatari = 0;      // a blob's
    std::optional<PezzoGrande> pezzo;  // none for a blob
    std::uint64_t massimo() const { return pezzo ? pezzo->byte : max_allegato_byte; }
};

struct Configurazione {
    std::set<std::string> origini_pagina;  // page origins allowed to call cross-origin
    std::size_t limite_corpo = 8u * 1024 * 1024;
    std::size_t limite_invia = 4u * 1024 * 1024;  // /v1/invia carries messages; attachments travel as blobs
    int attesa_intestazioni_s = 10;     // a client that sends no request line and headers in this time is dropped
    std::size_t max_connessioni = 10000;  // open at once; beyond it new ones are closed at once
    std::size_t max_connessioni_rete = 1000;  // the same, from one client network (rete.h)
    std::int64_t invii_al_minuto = 600;      // /v1/invia per account, with a minute's worth at once
    std::set<std::string> reti_fidate;       // networks held to neither of the two above (a load test, a relay)
    std::size_t limite_coda_byte = 16u * 1024 * 1024;  // one queue answer, well under the client's 64 MiB
    std::int64_t coda_max_elementi = 100000;  // one device's queue; a send past it is refused (507)
    std::int64_t coda_max_byte = 1024LL * 1024 * 1024;
    int bit_prova = 20;       // difficulty of the proof of work asked before an SMS
    InvioSms* sms = nullptr;  // none: registration codes cannot be sent
    const CartellaAllegati* allegati = nullptr;  // none: blobs can be neither stored nor fetched
    std::int64_t quota_allegati_byte = 2048LL * 1024 * 1024;  // what one account's blobs take together
    const CartellaGrandi* grandi = nullptr;  // none: large files can be neither stored nor fetched
    // What one account's large files take together, unfinished ones by their declared size:
    // two of the largest at once.
    std::int64_t quota_grandi_byte = 4096LL * 1024 * 1024;
    std::int64_t max_dispositivi = 4;       // linked devices per account, the principal not counted
    std::int64_t durata_collegamento_s = 300;  // how long a link QR can be approved
    ConfigRiunioni riunioni;                   // no secret: calls are off
    bool diagnosi_chiamate = false;            // hand out diagnostic sessions with call tokens
};

class Rotte {
public:
    Rotte(Magazzino& magazzino, Collegamenti& collegamenti, Attese& attese, const Configurazione& config)
        : magazzino_(magazzino), collegamenti_(collegamenti), attese_(attese), config_(config), verifica_(magazzino), limiti_(magazzino),
          invii_(config.invii_al_minuto) {}

    // `rete`: the client's approximate network (see rete.h).
    void gestisci(const Richiesta& richiesta, Rispondi rispondi, const std::string& rete = {});
    // A refusal before routing (body too large, unreadable request).
    Risposta errore(const Richiesta& richiesta, http::status stato, const std::string& testo,
                    std::optional<std::int64_t> riprova_tra_s = std::nullopt, const json::object& campi = {}) const;
    // The periodic clean-up of the budgets and rates, and of the blobs and large files
    // past their time.
    void elimina_scaduti();
    // Drops the blobs and large files past their time with their files (the clean-up, and
    // the start).
    void elimina_file_scaduti();

    // Blob uploads and large files' pieces (rotte_allegati.cpp, rotte_grandi.cpp), whose
    // body the listener writes to a file as it arrives instead of reading it whole: whether
    // a request is one, and its body's limit,
    static std::optional<CorpoSuFile> su_file(const Richiesta& intestazione);
    // the checks made from its header, before any of its body is written (`lunghezza`: the
    // announced size, none for a chunked body): the upload to write, or the refusal;
    std::variant<Caricamento, Risposta> inizia_caricamento(const Richiesta& intestazione,
                                                           std::optional<std::uint64_t> lunghezza);
    // and, once its body is in the file, the blob or piece stored and the answer.
    Risposta concludi_caricamento(const Richiesta& intestazione, Caricamento caricamento);

private:
    Risposta json(const Richiesta& richiesta, http::status stato, const std::string& corpo) const;
    // The headers every answer carries: no caching, and CORS for the page origins.
    void intestazioni(const Richiesta& richiesta, http::response_header<>& out) const;
    // The answer to the exception being handled: a refusal's JSON error, 500 for the rest.
    Risposta risposta_all_eccezione(const Richiesta& richiesta) const;
    // The device of the request's bearer token; 401 without one.
    Identita autenticato(const Richiesta& richiesta);
    // Refuses with 429 and `testo` when any key would pass its budget; counts the uses otherwise.
    void entro_budget(std::initializer_list<VoceBudget> voci, const char* testo);
    void invia(const Richiesta& r, const Identita& chi, const std::string& rete, Rispondi& rispondi);
    void coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void conferma(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void rispondi_coda(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void sfida(const Richiesta& r, Rispondi& rispondi);
    void invia_codice(const Richiesta& r, const std::string& rete, Rispondi& rispondi);
    void conferma_codice(const Richiesta& r, const std::string& rete, Rispondi& rispondi);
    void cambia_numero(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void elimina_account(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void carica_key_package(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void dai_key_package(const Richiesta& r, const Identita& chi, const std::string& account, const std::string& rete,
                         Rispondi& rispondi);
    void regola_gruppi(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void imposta_regola_gruppi(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    // Group invitation links and join requests (rotte_gruppi.cpp).
    void registra_invito(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void elimina_invito(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi);
    void richiedi_ingresso(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void richieste_ingresso(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void elimina_richiesta(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi);
    // Photos (rotte_foto.cpp).
    void salva_foto(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void dai_foto(const Richiesta& r, const std::string& fid, Rispondi& rispondi);
    void elimina_foto(const Richiesta& r, const Identita& chi, const std::string& fid, Rispondi& rispondi);
    // The directory, address book, blocks, reports and push tokens (rotte_contatti.cpp).
    void cerca(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void rubrica(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void blocchi(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void segnala(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void push(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    // Friend invitations and the outside services' codes (rotte_inviti.cpp).
    void accetta_invito(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void stato_inviti(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void codice_servizio(const Richiesta& r, const Identita& chi, const std::string& tipo, Rispondi& rispondi);
    // Attachment blobs (rotte_allegati.cpp).
    const CartellaAllegati& cartella_allegati() const;
    Caricamento prepara_allegato(const Richiesta& r, const Identita& chi, std::optional<std::uint64_t> lunghezza);
    Risposta conserva_allegato(const Richiesta& r, Caricamento caricamento);
    // An upload that comes with its body already read (from an in-process caller).
    void carica_in_memoria(const Richiesta& r, Caricamento caricamento, Rispondi& rispondi);
    void dai_allegato(const Richiesta& r, const Identita& chi, const std::string& aid, Rispondi& rispondi);
    void elimina_allegato(const Richiesta& r, const Identita& chi, const std::string& aid, Rispondi& rispondi);
    // Large files (rotte_grandi.cpp); `pezzo` is the path's "GID/INDEX".
    const CartellaGrandi& cartella_grandi() const;
    void crea_grande(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    Caricamento prepara_pezzo(const Richiesta& r, const Identita& chi, std::optional<std::uint64_t> lunghezza);
    Risposta conserva_pezzo(const Richiesta& r, Caricamento caricamento);
    void dai_pezzo(const Richiesta& r, const Identita& chi, std::string_view pezzo, Rispondi& rispondi);
    void elimina_grande(const Richiesta& r, const Identita& chi, const std::string& gid, Rispondi& rispondi);
    // Calls (rotte_chiamate.cpp): access to the meeting server's room, and diagnostic lines.
    void token_chiamata(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void diagnosi_chiamata(const Richiesta& r, Rispondi& rispondi);
    void codice_giusto(const std::string& numero, const std::string& codice);
    void numero_libero(const std::string& numero);
    void pin_giusto(const std::string& numero, const std::optional<std::string>& impronta,
                    const std::optional<std::string>& pin);
    // Device linking and the device list (rotte_collega.cpp).
    void collega_inizia(const Richiesta& r, const std::string& rete, Rispondi& rispondi);
    void collega_attendi(const Richiesta& r, Rispondi& rispondi);
    void rispondi_collega(const Richiesta& r, const std::string& cid, Rispondi& rispondi);
    void collega_info(const Richiesta& r, const Identita& chi, const std::string& rete, Rispondi& rispondi);
    void collega_decidi(const Richiesta& r, const Identita& chi, bool approva, Rispondi& rispondi);
    void elenco_dispositivi(const Richiesta& r, const Identita& chi, Rispondi& rispondi);
    void scollega(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi);

    Magazzino& magazzino_;
    Collegamenti& collegamenti_;
    Attese& attese_;
    const Configurazione& config_;
    Verifica verifica_;
    Limiti limiti_;
    Frequenza invii_;
};

}  // namespace server
