#include "messaggi/busta.h"

#include <boost/json.hpp>
#include <utility>

#include "gruppi/regole_gruppo.h"
#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/payload.h"
#include "mls/memoria.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace messaggi {
namespace {

// The same leaf: a leaf taken by a new key package (a member who came back on the leaf it
// left) has a new HPKE key. Only the committer's own leaf changes that key in place.
bool stesso_membro(const mls::Membro& a, const mls::Membro& b, mls::LeafIndex committente) {
    return a.indice == b.indice && a.chiave_firma == b.chiave_firma &&
           (a.indice == committente || a.chiave_cifratura == b.chiave_cifratura);
}

void differenza_membri(const std::vector<mls::Membro>& prima, const std::vector<mls::Membro>& dopo,
                       mls::LeafIndex committente, std::vector<mls::Membro>& aggiunti,
                       std::vector<mls::Membro>& tolti) {
    for (const auto& m : dopo)
        if (std::none_of(prima.begin(), prima.end(), [&](const mls::Membro& p) { return stesso_membro(p, m, committente); }))
            aggiunti.push_back(m);
    for (const auto& m : prima)
        if (std::none_of(dopo.begin(), dopo.end(), [&](const mls::Membro& d) { return stesso_membro(d, m, committente); }))
            tolti.push_back(m);
}

ContestoRicco contesto_della_chat(const json::object* chat) {
    ContestoRicco c;
    if (chat) c.chat_con_bot = vero_di(*chat, "bot");
    return c;
}

// A 1:1 chat whose group is gone (this device or the contact restored a backup) gets a new
// one with the contact; "ripristino" tells the contact to use it from now on.
std::optional<mls::Gruppo> ricostruisci_diretta(Sessione& s, const std::string& chat_id) {
    const json::object* chat = trova_chat(s.stato(), chat_id);
    if (!chat || !diretta_ricostruibile(*chat)) return std::nullopt;
    const std::string contatto = stringa_di(*chat, "contatto");
    auto gruppo = gruppi_mls::crea(s, 'D', {contatto});
    const std::string gid = cripto::to_hex(gruppo.group_id());
    json::object& record = *trova_chat(s.stato(), chat_id);
    json::array gruppi{gid};
    if (const auto* vecchi = record.if_contains("gruppi"); vecchi && vecchi->is_array())
        for (const auto& g : vecchi->get_array()) gruppi.push_back(g);
    record["gruppi"] = std::move(gruppi);
    s.stato().gruppo_chat[gid] = chat_id;
    s.salva();
    invia_payload(s, chat_id, json::object{{"t", "ripristino"}});
    return gruppi_mls::carica(s, gruppo.group_id());
}

}  // namespace

json::object* chat_del_gruppo(Sessione& s, const std::string& gruppo) {
    auto& st = s.stato();
    if (auto it = st.gruppo_chat.find(gruppo); it != st.gruppo_chat.end())
        if (auto* c = trova_chat(st, it->second)) return c;
    for (const auto& [id, c] : std::as_const(st.chat)) {
        const auto* o = c.if_object();
        const auto* g = o ? o->if_contains("gruppi") : nullptr;
        if (g && g->is_array() && std::find(g->get_array().begin(), g->get_array().end(), json::value(gruppo)) != g->get_array().end())
            return trova_chat(st, id);
    }
    return nullptr;
}

bool tiene_gruppo(Sessione& s, const json::object& chat) {
    const auto* gruppi = chat.if_contains("gruppi");
    if (!gruppi || !gruppi->is_array()) return false;
    return std::any_of(gruppi->get_array().begin(), gruppi->get_array().end(), [&](const json::value& g) {
        return g.is_string() && testo::esadecimale(g.get_string(), 34) && mls::ha_gruppo(s.mls(), cripto::from_hex(g.get_string()));
    });
}

std::optional<mls::Gruppo> gruppo_della_chat(Sessione& s, const json::object& chat) {
    const auto* gruppi = chat.if_contains("gruppi");
    if (!gruppi || !gruppi->is_array()) return std::nullopt;
    for (const auto& g : gruppi->get_array()) {
        if (!g.is_string() || !testo::esadecimale(g.get_string(), 34)) continue;
        if (auto gruppo = gruppi_mls::carica(s, cripto::from_hex(g.get_string()))) return gruppo;
    }
    return std::nullopt;
}

namespace {

// Members left out of an item skip its generation of this device's sending ratchet; they
// can skip only so far (the tree's 1000, less the margin skipped at each opening), so after
// this many such items in a row the next goes to everybody.
constexpr std::int64_t max_invii_mirati = 400;

}  // namespace

json::object invia_payload(Sessione& s, const std::string& chat_id, json::object payload,
                           std::vector<std::string> solo) {
    const auto* v = s.stato().chat.if_contains(chat_id);
    if (!v || !v->is_object()) throw ErroreChiamata(chat_non_trovata, 404);
    auto gruppo = gruppo_della_chat(s, v->get_object());
    if (!gruppo) gruppo = ricostruisci_diretta(s, chat_id);
    if (!gruppo) throw ErroreChiamata(fuori_dalla_chat, 400);
    // Read only: a typing or presence signal must not mark the chat for rewriting.
    const json::object& chat = *trova_chat(std::as_const(s.stato()), chat_id);
    if (!payload.contains("ts")) payload["ts"] = s.nucleo().orologio().adesso_ms();
    if (silenzioso_di_natura(payload)) payload["silenzioso"] = true;
    if (const auto t = payload.if_contains("t"); t && (*t == "presenza" || *t == "scrive")) payload["scade_s"] = 60;
    if (const auto t = payload.if_contains("t"); t && (*t == "testo" || *t == "allegato"))
        payload = *normalizza_messaggio(std::move(payload), Lato::mittente, contesto_della_chat(&chat));

    const std::string io = s.stato().id.value_or("");
    // The receivers drop what the group's rules refuse; the repeat of the name, timer and
    // settings for newcomers is judged by the newcomers alone.
    if (!vero_di(payload, "ripetuto"))
        if (auto rifiuto = conversazioni::rifiuto_payload(chat, conversazioni::ordine_membri(chat, *gruppo), io, payload))
            throw ErroreChiamata(*rifiuto, 400);
    auto membri = gruppi_mls::account_dei_membri(*gruppo);
    const bool altri = std::any_of(membri.begin(), membri.end(), [&](const std::string& a) { return a != io; });
    if (!altri) {
        if (vero_di(chat, "canale")) return json::object{{"accettato", true}, {"iscritti", json::array{}}};
        throw ErroreChiamata(nessun_altro, 400);
    }
    if (std::find(membri.begin(), membri.end(), io) == membri.end()) membri.push_back(io);

    mls::MLSMessage cifrato;
    try {
        cifrato = gruppo->cifra(cripto::as_bytes(json::serialize(payload)), s.nucleo().casuale());
    } catch (const std::exception& e) {
        throw ErroreChiamata(std::string("cifratura: ") + e.what(), 0);
    }
    {
        const std::int64_t mirati = intero_di(chat, "invii_mirati");
        if (!solo.empty() && mirati >= max_invii_mirati) solo.clear();
        if (!solo.empty()) (*trova_chat(s.stato(), chat_id))["invii_mirati"] = mirati + 1;
        else if (mirati != 0) (*trova_chat(s.stato(), chat_id))["invii_mirati"] = 0;
    }
    json::array a;
    for (const auto& m : membri)
        if (solo.empty() || m == io || std::find(solo.begin(), solo.end(), m) != solo.end()) a.emplace_back(m);
    json::object busta{{"a", std::move(a)}, {"dati", cripto::to_base64(mls::codifica(cifrato))}};
    if (const auto* scade = payload.if_contains("scade_s"); scade && scade->is_int64() && scade->get_int64() > 0)
        busta["durata"] = scade->get_int64();
    if (vero_di(payload, "silenzioso")) busta["silenzioso"] = true;
    if (vero_di(payload, "chiamata")) {
        busta["chiamata"] = true;
        busta["durata"] = 60;
    }
    // The sending ratchet moved: kept before the post, so that no key is used twice.
    mls::salva_gruppo(s.mls(), *gruppo);
    s.salva();
    json::value risposta = s.server_api().chiama("/v1/invia", busta);
    return risposta.is_object() ? std::move(risposta.get_object()) : json::object{{"accettato", true}};
}

Ricevuto leggi_elemento(Sessione& s, std::string_view dati_base64) {
    Ricevuto r;
    cripto::Bytes dati;
    try {
        dati = cripto::from_base64(dati_base64);
    } catch (const cripto::CryptoError&) {
        return r;
    }
    auto messaggio = gruppi_mls::messaggio_ammesso(dati);
    if (!messaggio) return r;
    if (auto* w = std::get_if<mls::Welcome>(&messaggio->corpo)) {
        r.tipo = Ricevuto::Tipo::welcome;
        r.welcome = std::move(*w);
        return r;
    }
    const auto& privato = std::get<mls::PrivateMessage>(messaggio->corpo);
    r.gruppo = cripto::to_hex(privato.group_id);
    auto gruppo = gruppi_mls::carica(s, privato.group_id);
    if (!gruppo) {
        Ricevuto ignoto;
        ignoto.gruppo = r.gruppo;
        ignoto.gruppo_ignoto = true;
        return ignoto;
    }
    auto prima = gruppo->membri();
    mls::Elaborato elaborato;
    try {
        elaborato = gruppo->elabora(*messaggio, s.nucleo().orologio().adesso_s());
    } catch (const std::exception&) {
        return Ricevuto{};  // not for this epoch, replayed, forged: dropped
    }
    // The sender as it was: a commit may change the tree.
    for (const auto& m : prima)
        if (m.indice == elaborato.mittente)
            if (auto letto = identita::leggi_membro(m.credenziale, m.chiave_firma)) {
                r.mittente = letto->account;
                r.dispositivo = letto->dispositivo;
                r.chiave_mittente = std::move(letto->chiave_account);
            }
    mls::salva_gruppo(s.mls(), *gruppo);
    s.salva();
    if (elaborato.tipo == mls::Elaborato::Tipo::commit) {
        r.tipo = Ricevuto::Tipo::commit;
        r.rimosso = elaborato.rimosso;
        r.epoca = gruppo->epoca();
        if (!r.rimosso) differenza_membri(prima, gruppo->membri(), elaborato.mittente, r.aggiunti, r.tolti);
        r.membri_prima = std::move(prima);
        return r;
    }
    if (elaborato.tipo != mls::Elaborato::Tipo::applicazione) return Ricevuto{};
    r.membri_prima = std::move(prima);
    auto payload = leggi_payload(elaborato.dati, contesto_della_chat(chat_del_gruppo(s, r.gruppo)));
    if (!payload) return Ricevuto{};
    r.tipo = Ricevuto::Tipo::applicazione;
    r.payload = std::move(*payload);
    return r;
}

}  // namespace messaggi
