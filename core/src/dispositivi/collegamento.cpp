/*
 * Takes a new device through linking: collega_inizia makes the keys, registers the hash of a token
 * and returns the QR, collega_attendi asks the server for the outcome, and installa replaces the
 * local state with the principal's copy. Between calls the cid, token and HPKE private key live in
 * the state's `collega` object and the signing seed in the MLS key store. One collega_attendi call
 * makes one wait, so the caller repeats it while the answer is `attesa`. The lock is released
 * during that wait, so the link is checked again before the answer is applied.
 */
#include "dispositivi/collegamento.h"

#include <algorithm>
#include <boost/json.hpp>

#include "archivio/archivio.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "cripto/hpke.h"
#include "dispositivi/pacchetto_collega.h"
#include "dispositivi/qr_collega.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "profilo_mls/pacchetti.h"
#include "vari/testo.h"

namespace collega {
namespace {

constexpr const char* nessun_collegamento = "Nessun collegamento in corso";

// The part of the link that the wait needs, copied out under the lock so that it stays usable
// after the release.
struct InCorso {
    std::string cid;
    std::string token;
};

const json::object& collega_di(Sessione& s) {
    if (!s.stato().collega) throw ErroreChiamata(nessun_collegamento, 400);
    return *s.stato().collega;
}

// Clamps the requested seconds to 0..25: 60 gives 25, -5 gives 0, and a missing or non-integer
// value gives the default of 20.
std::int64_t secondi_di_attesa(const Dati& d) {
    const json::value* a = d.campo("attesa");
    if (a && a->is_uint64()) return attesa_massima_s;  // beyond the signed range
    if (!a || !a->is_int64()) return attesa_predefinita_s;
    return std::clamp<std::int64_t>(a->get_int64(), 0, attesa_massima_s);
}

// Compares the cid first, so that a late answer for an old link cannot delete a newer one.
void dimentica(Sessione& s, const std::string& cid) {
    if (s.stato().collega && stringa_di(*s.stato().collega, "cid") == cid) {
        s.stato().collega.reset();
        s.salva();
    }
}

// The principal approved: this device takes the account's copied state, its own id,
// certificate and the link token as its bearer token, then publishes key packages.
json::value installa(Sessione& s, const json::object& risposta, const InCorso& link) {
    const auto& c = *s.stato().collega;
    const auto firma_pub = s.stato().firma_pub.value_or(cripto::Bytes{});
    // Opening comes before any change: if it throws, the state and the pending link are as they
    // were. It also has to precede the replacement below, because `c` refers into the current
    // state.
    PacchettoAperto p = apri(risposta, stringa_di(c, "sk"), link.cid, firma_pub);

    archivio::StatoNucleo nuovo = std::move(p.stato);
    // The principal's copy is the base, and what belongs to a single device is set or emptied on
    // top of it. A new per-device field in the state needs a line here too, or this device would
    // start with whatever the copy holds for it.
    nuovo.id = p.account;
    nuovo.token = link.token;
    nuovo.dispositivo = p.dispositivo;
    nuovo.chiave_account = std::move(p.chiave_account);
    nuovo.certificato = p.certificato;
    // Must stay the public half of the seed that collega_inizia put in the key store, which is not
    // replaced here.
    nuovo.firma_pub = firma_pub;
    nuovo.collega.reset();
    nuovo.backup.reset();
    nuovo.ultimo_seq = 0;
    nuovo.gen = s.stato().gen;
    nuovo.gruppo_chat.clear();
    nuovo.collegamenti.clear();
    nuovo.rinnovi.clear();
    nuovo.invii_gruppo.clear();
    nuovo.programmati = json::array{};  // the principal sends those
    nuovo.grandi = json::object{};      // its transfers, not ours
    nuovo.dv.clear();                   // asked of the server at the first pass
    // This device is in no group yet; the principal adds it to them afterwards, a few at a time,
    // through completa.
    for (auto& [id, chat] : nuovo.chat.modifica_tutte())
        if (chat.is_object()) chat.get_object()["gruppi"] = json::array{};
    // From here on the state holds a token, so collega_inizia refuses to start another link.
    s.stato() = std::move(nuovo);
    s.salva();
    try {
        pacchetti::rifornisci(s, true);
    } catch (const ErroreChiamata&) {
        // Linked all the same: the pass's key-package check publishes them (none counted yet).
    }
    return json::object{{"stato", "approvato"}, {"collegato", true}, {"chat", s.stato().chat.size()}};
}

}  // namespace

json::value collega_inizia(Sessione& s, const Dati& d) {
    if (s.stato().token) throw ErroreChiamata("Questo dispositivo è già collegato a un account", 400);
    const std::string nome = nome_dispositivo(d.stringa("nome"));
    const std::string tipo = tipo_dispositivo(d.stringa("tipo"));
    auto& casuale = s.nucleo().casuale();
    // The server gets only the SHA-256 of this token now. The token itself authorises the wait and
    // becomes the device's bearer token once installa runs.
    const std::string token = cripto::to_hex(casuale.bytes(32));

    // The new identity is built beside the old key store and replaces it only once the
    // server gave the link id.
    archivio::MlsKeyStore chiavi;
    const cripto::KeyPair firma = cripto::ed25519_generate(casuale);
    identita::salva_seme_firma(chiavi, firma.private_key);
    // This private key is kept only in `collega`, so it goes when the link is cancelled, forgotten
    // or completed.
    const cripto::KeyPair hpke = cripto::hpke::derive_key_pair(casuale.bytes(32));

    const json::value risposta = s.nucleo().server_api().chiama(
        "/v1/collega/inizia",
        json::object{{"tokenHash", cripto::to_hex(cripto::sha256(cripto::as_bytes(token)))}});
    const auto* o = risposta.if_object();
    const auto* cid = o ? o->if_contains("cid") : nullptr;
    if (!cid || !cid->is_string()) throw ErroreChiamata("risposta senza cid", 0);
    // It goes into request paths and the QR.
    if (!testo::esadecimale(cid->get_string(), 32)) throw ErroreChiamata(trasporto::testi::risposta_non_valida, 0);
    const auto* scade_s = o->if_contains("scadeS");

    // Starts from an empty state and carries over only `gen`; `firma_pub` and the seed in `chiavi`
    // are a pair, so the key store and the state are replaced together before the one save.
    archivio::StatoNucleo nuovo;
    nuovo.gen = s.stato().gen;
    nuovo.firma_pub = firma.public_key;
    nuovo.collega = json::object{{"cid", cid->get_string()},
                                 {"token", token},
                                 {"sk", cripto::to_hex(hpke.private_key)},
                                 {"nome", nome},
                                 {"tipo", tipo},
                                 {"scade", s.nucleo().orologio().adesso_ms() + durata_ms}};
    s.mls() = std::move(chiavi);
    s.stato() = std::move(nuovo);
    s.salva();

    const std::string qr = scrivi_qr({std::string(cid->get_string()), hpke.public_key, firma.public_key, tipo, nome});
    return json::object{{"qr", qr},
                        {"scadeS", scade_s && scade_s->is_number() ? *scade_s : json::value(nullptr)},
                        {"nome", nome}};
}

std::string collega_attendi(Nucleo& n, const Dati& d) {
    return protetto([&]() -> json::value {
        const InCorso link = n.con_blocco([](Sessione& s) {
            const auto& c = collega_di(s);
            return InCorso{stringa_di(c, "cid"), stringa_di(c, "token")};
        });
        // The stored cid goes into the request path, so its form is checked here as well.
        if (!testo::esadecimale(link.cid, 32)) throw ErroreChiamata(nessun_collegamento, 400);

        // The long wait runs without the archive lock.
        json::value risposta;
        try {
            risposta = n.server_api(link.token)
                           .leggi("/v1/collega/attendi?cid=" + link.cid + "&attendi=" +
                                  std::to_string(secondi_di_attesa(d)));
        } catch (const ErroreChiamata& e) {
            // 404 and 410 mean the server no longer has the link, so it is dropped here too; other
            // errors leave it pending and the wait can be repeated.
            if (e.stato() != 404 && e.stato() != 410) throw;
            n.con_blocco([&](Sessione& s) { dimentica(s, link.cid); });
            return json::object{{"stato", "scaduto"}};
        }

        return n.con_blocco([&](Sessione& s) -> json::value {
            // Reads the state afresh under the new lock: if the link was cancelled during the
            // wait, this throws the 400 for no link in progress.
            const auto& c = collega_di(s);
            // A new link started meanwhile: this answer was for the old one.
            if (stringa_di(c, "cid") != link.cid) return json::object{{"stato", "attesa"}};
            const auto* o = risposta.if_object();
            const std::string stato = o ? stringa_di(*o, "stato") : "";
            if (stato == "attesa") return json::object{{"stato", "attesa"}};
            if (stato == "negato") {
                dimentica(s, link.cid);
                return json::object{{"stato", "negato"}};
            }
            if (stato == "approvato") return installa(s, *o, link);
            // An unknown `stato` or a reply that is not an object ends here with the link still
            // pending.
            throw ErroreChiamata("risposta non valida", 0);
        });
    });
}

// Clears the link locally without a server call, and answers ok even when none was pending.
json::value collega_annulla(Sessione& s, const Dati&) {
    if (s.stato().collega) {
        s.stato().collega.reset();
        s.salva();
    }
    return json::object{{"ok", true}};
}

}  // namespace collega
