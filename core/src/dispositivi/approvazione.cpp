/*
 * Lets the principal read a link QR and approve or refuse the device that shows it. Approval draws
 * a device id, signs a certificate, seals both with a copy of the state to the QR's HPKE key, and
 * saves the finished request in a `collegamenti` entry before invia_approvazione sends it. The
 * entry's `approvazione` member marks an answer still outstanding: it is erased once the server
 * accepts, and until then approving the same cid again reuses the entry instead of drawing a new
 * id.
 */
#include "dispositivi/approvazione.h"

#include <boost/json.hpp>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "dispositivi/elenco.h"
#include "dispositivi/pacchetto_collega.h"
#include "dispositivi/qr_collega.h"
#include "dispositivi/stato_copiato.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_in_sospeso.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace collega {
namespace {

constexpr std::size_t max_rete = 100;

// A state with `dispositivo` set belongs to a linked device, which gets a 403 before the QR is
// parsed.
RichiestaCollega richiesta_del_principale(Sessione& s, const Dati& d) {
    if (s.stato().dispositivo) throw ErroreChiamata(solo_principale, 403);
    return leggi_qr(d.stringa("qr"));
}

// The server's hints about the link, for display; a value of another form is left out.
void hint_del_server(const json::value& info, json::object& out) {
    const auto* o = info.if_object();
    // Writes the key in either case, with null for a missing or unsuitable value, so the caller
    // finds the same keys whatever the server sent.
    auto prendi = [&](const char* chiave, auto&& valido) {
        const auto* v = o ? o->if_contains(chiave) : nullptr;
        out[chiave] = v && valido(*v) ? *v : json::value(nullptr);
    };
    prendi("rete", [](const json::value& v) {
        return v.is_string() && testo::caratteri(v.get_string()) <= max_rete && !testo::ha_controlli(v.get_string());
    });
    prendi("stessaRete", [](const json::value& v) { return v.is_bool(); });
    for (const char* numero : {"restaS", "collegati", "max"})
        prendi(numero, [](const json::value& v) { return v.is_int64() || v.is_uint64(); });
}

// The approval of this link that was recorded but whose answer never came, if any.
json::object* approvazione_in_sospeso(archivio::StatoNucleo& st, const std::string& cid) {
    for (auto& v : st.collegamenti) {
        auto* o = v.if_object();
        const auto* a = o ? o->if_contains("approvazione") : nullptr;
        // The cid is read inside `approvazione`, so an entry whose approval was already accepted
        // no longer matches.
        if (a && a->is_object() && stringa_di(a->get_object(), "cid") == cid) return o;
    }
    return nullptr;
}

}  // namespace

json::value collega_leggi(Sessione& s, const Dati& d) {
    const RichiestaCollega qr = richiesta_del_principale(s, d);
    const json::value info = s.server_api().leggi("/v1/collega/info?cid=" + qr.cid);
    json::object out{{"cid", qr.cid}, {"nome", qr.nome}, {"tipo", qr.tipo}};
    hint_del_server(info, out);
    return out;
}

json::value collega_approva(Sessione& s, const Dati& d) {
    const RichiestaCollega qr = richiesta_del_principale(s, d);
    auto& st = s.stato();
    if (!st.id) throw ErroreChiamata("account mancante", 0);
    json::object* voce = approvazione_in_sospeso(st, qr.cid);
    if (!voce) {
        const cripto::Bytes seme = identita::seme_firma(s.mls());
        const auto& chiave_account = identita::chiave_account(st);
        if (!chiave_account) throw ErroreChiamata("identità mancante", 0);
        auto& casuale = s.nucleo().casuale();
        // Eight random bytes become 16 hex digits, the form avanza requires of `dev`; an entry
        // with another length would be marked finished without joining any group.
        const std::string dispositivo = cripto::to_hex(casuale.bytes(8));
        const cripto::Bytes certificato =
            cripto::ed25519_sign(seme, identita::messaggio_certificato(*st.id, dispositivo, qr.chiave_firma));
        // Known before the copy is made, so that the new device does not see itself arrive.
        st.dispositivi_noti[dispositivo] = qr.nome;
        const json::object contenuto{{"v", 1},
                                     {"account", *st.id},
                                     {"dispositivo", dispositivo},
                                     {"certificato", cripto::to_hex(certificato)},
                                     {"chiave_account", cripto::to_hex(*chiave_account)},
                                     {"stato", stato_da_copiare(st)}};
        // Recorded before it is sent: when the answer is lost, the same decision goes again.
        st.collegamenti.push_back(json::object{
            {"dev", dispositivo},
            {"chiave", cripto::to_hex(qr.chiave_firma)},
            {"nome", qr.nome},
            {"fatti", json::array{}},
            {"ts", s.nucleo().orologio().adesso_ms()},
            {"finito", false},
            {"approvazione", json::object{{"cid", qr.cid},
                                          {"dispositivo", dispositivo},
                                          {"nome", qr.nome},
                                          {"tipo", qr.tipo},
                                          {"pacchetto", sigilla(contenuto, qr.chiave_hpke, qr.cid, casuale)}}}});
        s.salva();
        // Taken after the push_back, which may reallocate the array and invalidate earlier
        // pointers to its elements.
        voce = &st.collegamenti.back().get_object();
    }
    // Both come from the entry and not from the QR just read, so a resumed approval reports the id
    // that was recorded the first time.
    const std::string dispositivo = stringa_di(*voce, "dev");
    const std::string nome = stringa_di(*voce, "nome");
    invia_approvazione(s, dispositivo);
    return json::object{{"ok", true}, {"dispositivo", dispositivo}, {"nome", nome}};
}

bool invia_approvazione(Sessione& s, const std::string& dispositivo) {
    auto& st = s.stato();
    auto trova = [&]() -> json::object* {
        for (auto& v : st.collegamenti)
            if (auto* o = v.if_object(); o && stringa_di(*o, "dev") == dispositivo) return o;
        return nullptr;
    };
    json::object* voce = trova();
    const json::value* corpo = voce ? voce->if_contains("approvazione") : nullptr;
    if (!corpo || !corpo->is_object()) return true;
    // The body is copied and the entry is looked up again afterwards, so no pointer into
    // `collegamenti` has to stay valid across the request.
    const json::object da_inviare = corpo->get_object();
    try {
        s.server_api().chiama("/v1/collega/approva", da_inviare);
    } catch (const ErroreChiamata& e) {
        // With an unknown outcome the entry keeps its `approvazione`, and completa or another
        // collega_approva sends the same body again.
        if (gruppi_mls::esito_ignoto(e)) throw;
        // Refused for good (expired, full, decided otherwise): the device never came.
        dimentica_dispositivo(s, dispositivo);
        s.salva();
        throw;
    }
    // Erasing this member is what lets completa start adding the device to the groups; while it is
    // present the entry is only counted as in progress.
    trova()->erase("approvazione");
    s.salva();
    return true;
}

// Refusing records nothing in the local state; the server's reply is returned as it came.
json::value collega_nega(Sessione& s, const Dati& d) {
    const RichiestaCollega qr = richiesta_del_principale(s, d);
    return s.server_api().chiama("/v1/collega/nega", json::object{{"cid", qr.cid}});
}

}  // namespace collega
