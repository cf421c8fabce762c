/*
 * Creates, loads, changes and joins MLS groups, keeping the key store, the session state and the
 * server in step. A new group merges its first commit locally, since nobody else holds it yet, and
 * then sends Welcomes. A later change goes through `commit`, which records the post before sending
 * it and merges only once the server accepts. Loading a group also tries to settle what an earlier
 * run left pending, so a plain load may reach the network and return a group in a newer epoch.
 */
#include "profilo_mls/gruppi_mls.h"

#include <algorithm>
#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "mls/memoria.h"
#include "mls/welcome.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_in_sospeso.h"
#include "profilo_mls/identita_mls.h"
#include "profilo_mls/pacchetti.h"
#include "vari/testo.h"

namespace gruppi_mls {
namespace {

// The fallback "-" stands in when the state holds no device id, so comparisons still have a string
// to work on.
std::string questo_dispositivo(Sessione& s) { return s.stato().dispositivo.value_or("-"); }

json::array come_json(const std::vector<std::string>& account) {
    json::array a;
    for (const auto& x : account) a.emplace_back(x);
    return a;
}

// The group is named so that the server counts the new members as members.
json::object corpo_welcome(const mls::Gruppo& gruppo, const mls::MLSMessage& welcome,
                           const std::vector<std::string>& account, const std::optional<std::string>& dispositivo) {
    json::object corpo{{"a", come_json(account)},
                       {"dati", cripto::to_base64(mls::codifica(welcome))},
                       {"gruppo", cripto::to_hex(gruppo.group_id())}};
    // Left out when the Welcome is not meant for one device; welcome_in_attesa looks for this
    // field.
    if (dispositivo) corpo["dispositivo"] = *dispositivo;
    return corpo;
}

// Noted in the state (saved by the caller) until the server takes it.
void accoda_welcome(Sessione& s, const mls::Gruppo& gruppo, const mls::MLSMessage& welcome,
                    const std::vector<std::string>& account) {
    // With no account to address there is nobody to send the Welcome to, so no entry is made.
    if (account.empty()) return;
    json::value& v = s.stato().invii_gruppo[cripto::to_hex(gruppo.group_id())];
    if (!v.is_object()) v = json::object{};
    json::value& lista = v.get_object()["welcome"];
    if (!lista.is_array()) lista = json::array{};
    lista.get_array().push_back(corpo_welcome(gruppo, welcome, account, std::nullopt));
}

// The accounts with no leaf left after `rimozioni`: the server stops taking their commits.
std::vector<std::string> account_tolti(const mls::Gruppo& gruppo, const std::vector<mls::LeafIndex>& rimozioni) {
    std::vector<std::string> tolti, restano;
    for (const auto& m : gruppo.membri()) {
        auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma);
        // A member whose credential cannot be read lands in neither list and so is not reported as
        // removed.
        if (!letto) continue;
        const bool tolto = std::find(rimozioni.begin(), rimozioni.end(), m.indice) != rimozioni.end();
        auto& lista = tolto ? tolti : restano;
        if (std::find(lista.begin(), lista.end(), letto->account) == lista.end()) lista.push_back(letto->account);
    }
    // An account may hold several leaves. With A on leaves 0 and 2 and B on leaf 1, removing 1 and
    // 2 puts B and A in `tolti` and A in `restano`, so only B is returned.
    std::erase_if(tolti, [&](const std::string& a) { return std::find(restano.begin(), restano.end(), a) != restano.end(); });
    return tolti;
}

}  // namespace

// Both `crea` and `entra` use this policy, so created and joined groups start with the same
// limits. For stored groups `carica` sets only the accepted distance again.
mls::Politica profilo() {
    mls::Politica p;
    p.blocco_padding = 256;
    p.limiti = {5, generazioni_accettate};
    p.epoche_passate = 5;
    p.solo_cifrati = true;
    p.autenticazione = identita::autenticazione();
    return p;
}

std::optional<mls::Gruppo> carica(Sessione& s, cripto::ByteView group_id) {
    auto gruppo = mls::carica_gruppo(s.mls(), group_id, identita::autenticazione());
    if (!gruppo) return gruppo;
    gruppo->accetta_distanza(generazioni_accettate);  // groups stored with the older limit too
    risolvi_in_silenzio(s, *gruppo);
    return gruppo;
}

// Moves the send position of each chat group forward by a margin, so that generations used but
// perhaps not saved before the last close are not used again: in MLS a generation's key must not
// encrypt two messages. Receivers see the skip as a gap, so the margin has to fit the distance
// they accept.
void salta_all_apertura(Sessione& s) {
    bool cambiato = false;
    // Groups are read straight from the store, not through `carica`, which would try to post
    // pending commits during opening.
    for (const auto& gid : delle_chat(s.stato()))
        if (auto gruppo = mls::carica_gruppo(s.mls(), gid, identita::autenticazione())) {
            gruppo->salta_invio(generazioni_di_margine);
            mls::salva_gruppo(s.mls(), *gruppo);
            cambiato = true;
        }
    if (cambiato) s.salva();
}

// One type byte and 16 random bytes make 17, or 34 hex digits, the length that delle_chat and
// riprova_in_sospeso check for. Type 'G' is 0x47, so its ids begin with "47" in hex; changing the
// length here means changing those checks.
Bytes nuovo_id(char tipo, cripto::RandomSource& casuale) {
    Bytes id{static_cast<std::uint8_t>(tipo)};
    const Bytes resto = casuale.bytes(16);
    id.insert(id.end(), resto.begin(), resto.end());
    return id;
}

mls::Gruppo crea(Sessione& s, char tipo, const std::vector<std::string>& altri) {
    Aggiunte aggiunte;
    for (const auto& account : altri)
        for (auto& p : pacchetti::di_account(s, account, tipo == 'G')) aggiunte.pacchetti.push_back(std::move(p.kp));
    aggiunte.account = altri;
    return crea(s, tipo, std::move(aggiunte));
}

// Builds a group from key packages already fetched. `registra` runs after the group is stored but
// before the session is saved, so what it changes in the state goes into that same save; it is
// called whether or not there are members to add.
mls::Gruppo crea(Sessione& s, char tipo, Aggiunte altri, const std::function<void(const mls::Gruppo&)>& registra) {
    const std::string io = s.stato().id.value_or("");
    std::vector<mls::KeyPackage> aggiunte = std::move(altri.pacchetti);
    // This account's other devices join too; having none is no failure.
    std::vector<std::string> welcome_a = std::move(altri.account);
    try {
        for (auto& p : pacchetti::di_account(s, io, false))
            if (p.dispositivo != questo_dispositivo(s)) aggiunte.push_back(std::move(p.kp));
        // Reached only if the lookup succeeded. On a 404 this account is not among the Welcome's
        // recipients, and other errors end the creation before a group exists.
        welcome_a.push_back(io);
    } catch (const ErroreChiamata& e) {
        if (e.stato() != 404) throw;
    }

    auto gruppo = mls::Gruppo::crea(nuovo_id(tipo, s.nucleo().casuale()), identita::credenziale(s.stato()),
                                    identita::seme_firma(s.mls()), profilo(), s.nucleo().casuale());
    // With no packages the group has this device as its sole member, and no commit or Welcome is
    // made.
    if (!aggiunte.empty()) {
        // Nobody else holds the group yet: no ordering by the server is needed.
        auto creato = gruppo.crea_commit(aggiunte, {}, s.nucleo().orologio().adesso_s(), s.nucleo().casuale());
        gruppo.applica_in_sospeso();
        mls::salva_gruppo(s.mls(), gruppo);
        // The group and its Welcome are saved together: a crash cannot keep one without the other.
        if (creato.welcome) accoda_welcome(s, gruppo, *creato.welcome, welcome_a);
        if (registra) registra(gruppo);
        s.salva();
        invia_welcome_in_sospeso(s, cripto::to_hex(gruppo.group_id()));  // or at the next pass
    } else {
        mls::salva_gruppo(s.mls(), gruppo);
        if (registra) registra(gruppo);
        s.salva();
    }
    return gruppo;
}

// Adds and removes members in one commit. A final refusal or an unknown outcome is thrown; true
// means the commit was accepted and no Welcome is waiting, false that it was accepted but a
// Welcome is left for later.
bool commit(Sessione& s, mls::Gruppo& gruppo, const std::vector<std::string>& destinatari,
            const std::vector<mls::KeyPackage>& aggiunte, const std::vector<mls::LeafIndex>& rimozioni,
            const std::vector<std::string>& account_aggiunti, const std::optional<std::string>& dispositivo) {
    // An earlier commit of ours comes first; once merged, the caller's view is out of date.
    if (risolvi_commit(s, gruppo)) throw ErroreChiamata(gruppo_cambiato, 409);
    std::vector<std::string> a = destinatari;
    // This account is among the recipients even when the caller leaves it out, and is not listed
    // twice.
    if (const auto& io = s.stato().id; io && std::find(a.begin(), a.end(), *io) == a.end()) a.push_back(*io);
    // Epoch and removed accounts are read before the commit is created, so they describe the group
    // the commit starts from, with the leaves to be removed still among its members.
    const std::uint64_t epoca = gruppo.epoca();
    const auto tolti = account_tolti(gruppo, rimozioni);
    auto creato = gruppo.crea_commit(aggiunte, rimozioni, s.nucleo().orologio().adesso_s(), s.nucleo().casuale());
    std::optional<json::object> welcome;
    // Key packages alone are not enough: without `account_aggiunti` there is no recipient, and no
    // Welcome is recorded.
    if (creato.welcome && !account_aggiunti.empty())
        welcome = corpo_welcome(gruppo, *creato.welcome, account_aggiunti, dispositivo);
    registra_commit(s, gruppo,
                    json::object{{"a", come_json(a)},
                                 {"dati", cripto::to_base64(mls::codifica(creato.commit))},
                                 {"gruppo", cripto::to_hex(gruppo.group_id())},
                                 {"epoch", epoca},
                                 {"commit", true},
                                 {"tolti", come_json(tolti)}},
                    std::move(welcome));
    // The result is not needed: the commit was recorded just above, and a failure to settle it
    // throws, so the Welcome below is sent only after acceptance.
    risolvi_commit(s, gruppo);
    return invia_welcome_in_sospeso(s, cripto::to_hex(gruppo.group_id()));
}

// Each account appears once, in the order of its first readable leaf, however many devices it has
// in the group.
std::vector<std::string> account_dei_membri(const mls::Gruppo& gruppo) {
    std::vector<std::string> out;
    for (const auto& m : gruppo.membri()) {
        auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma);
        if (letto && std::find(out.begin(), out.end(), letto->account) == out.end()) out.push_back(letto->account);
    }
    return out;
}

// Both account and device must match; an empty result means the device has no readable leaf here.
std::vector<mls::LeafIndex> foglie_di(const mls::Gruppo& gruppo, const std::string& account,
                                      const std::string& dispositivo) {
    std::vector<mls::LeafIndex> out;
    for (const auto& m : gruppo.membri()) {
        auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma);
        if (letto && letto->account == account && letto->dispositivo == dispositivo) out.push_back(m.indice);
    }
    return out;
}

// Chats without a `gruppi` array and ids that are not 34 hex digits are skipped rather than
// reported. A group listed under several chats comes out once, so salta_all_apertura moves it
// forward once only.
std::vector<Bytes> delle_chat(const archivio::StatoNucleo& stato) {
    std::vector<Bytes> out;
    for (const auto& [id, chat] : stato.chat) {
        const auto* gruppi = chat.is_object() ? chat.get_object().if_contains("gruppi") : nullptr;
        if (!gruppi || !gruppi->is_array()) continue;
        for (const auto& g : gruppi->get_array()) {
            if (!g.is_string() || !testo::esadecimale(g.get_string(), 34)) continue;
            Bytes gid = cripto::from_hex(g.get_string());
            if (std::find(out.begin(), out.end(), gid) == out.end()) out.push_back(std::move(gid));
        }
    }
    return out;
}

// Filters on the header before decoding. An MLS message opens with a two-byte version and a
// two-byte wire format, high byte first: 00 01 00 02 is a private message and goes on to the
// decoder, while 00 01 00 01, a public message, is turned away. Fewer than 4 bytes cannot hold the
// header.
std::optional<mls::MLSMessage> messaggio_ammesso(cripto::ByteView dati) {
    if (dati.size() < 4 || dati[0] != 0 || dati[1] != mls::versione_mls10 || dati[2] != 0) return std::nullopt;
    if (dati[3] != static_cast<std::uint8_t>(mls::FormatoMessaggio::private_message) &&
        dati[3] != static_cast<std::uint8_t>(mls::FormatoMessaggio::welcome))
        return std::nullopt;
    try {
        return mls::decodifica<mls::MLSMessage>(dati);
    } catch (const std::exception&) {
        return std::nullopt;  // not an MLS message
    }
}

std::optional<mls::Gruppo> entra(Sessione& s, const mls::Welcome& welcome) {
    // A Welcome carries secrets for several new members; the entry for this device is the one
    // whose key package is in its store. If none is, the result is empty and nothing changes.
    for (const auto& segreti : welcome.secrets) {
        auto mio = mls::leggi_key_package(s.mls(), segreti.new_member);
        if (!mio) continue;
        auto gruppo = mls::Gruppo::entra(welcome, *mio, identita::seme_firma(s.mls()), s.nucleo().orologio().adesso_s(), profilo());
        // Checked before the key package is deleted or anything is saved, so a group already held
        // is not overwritten.
        if (mls::ha_gruppo(s.mls(), gruppo.group_id())) throw mls::ErroreGruppo("gruppo già presente su questo dispositivo");
        mls::cancella_key_package(s.mls(), segreti.new_member);
        mls::salva_gruppo(s.mls(), gruppo);
        s.salva();
        // A key package was used up: top the pool up if it ran low (the pass checks again).
        try {
            pacchetti::rifornisci(s, false);
        } catch (const ErroreChiamata&) {
        }
        return gruppo;
    }
    return std::nullopt;
}

}  // namespace gruppi_mls
