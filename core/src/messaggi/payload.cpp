/*
 * Settles what a message payload looks like once accepted, with one set of rules for the sending
 * and the receiving device. Decrypted bytes enter through leggi_payload, which parses them, checks
 * the kind and, for kinds that need one, the id, then hands "testo" and "allegato" to
 * normalizza_messaggio; other kinds pass with their remaining fields unchecked. A refusal depends
 * on the side: the sender gets an ErroreChiamata, the receiver an internal Scartato that becomes
 * nullopt. Nothing is remembered between calls.
 */
#include "messaggi/payload.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>

#include "allegati/record.h"
#include "cripto/encoding.h"
#include "nucleo/chiamata.h"
#include "vari/testo.h"

namespace messaggi {
namespace {

// A kind must be listed here before the two tables below matter to a receiver: leggi_payload
// rejects an unknown `t` before it looks at anything else.
constexpr std::array tipi = {"testo",     "allegato",  "ricevuta",   "ascoltato", "reazione",        "elimina",
                             "modifica",  "visto_una_volta",         "voto",      "pos_agg",         "fissa",
                             "nome_chat", "timer",     "foto_gruppo", "gruppo_info", "profilo",      "presenza",
                             "scrive",    "esco",      "chiamata",   "rientro",   "ripristino",      "storia",
                             "storia_vista", "storia_azione", "storia_via", "evidenza", "impostazioni"};

// Kinds whose `id` names a message: their own, or the one they act on.
constexpr std::array con_id = {"testo", "allegato", "reazione", "elimina", "modifica", "visto_una_volta",
                               "voto",  "pos_agg",  "fissa"};

// "chiamata" is absent because its answer depends on the field `f`; silenzioso_di_natura decides
// it apart.
constexpr std::array silenziosi = {"ascoltato", "reazione", "elimina", "modifica", "visto_una_volta", "voto", "pos_agg",
                                   "fissa", "profilo", "impostazioni", "presenza", "scrive", "rientro", "ripristino", "storia", "storia_vista",
                                   "storia_azione", "storia_via", "evidenza"};

// The size is a template parameter so that tables of different lengths share one lookup; comparing
// with a string_view compares the characters, not the pointers.
template <std::size_t N>
bool tra(const std::array<const char*, N>& elenco, std::string_view t) {
    return std::any_of(elenco.begin(), elenco.end(), [&](const char* x) { return t == x; });
}

// A missing or non-string `t` gives an empty view, which equals no table entry and so counts as an
// unknown kind.
std::string_view tipo_di(const json::object& p) {
    const auto* t = p.if_contains("t");
    return t && t->is_string() ? std::string_view(t->get_string()) : std::string_view();
}

// Thrown only on the receiver's side and caught in normalizza_messaggio, so it never reaches a
// caller.
struct Scartato {};

// Does not return on either side; callers rely on that, as when the attachment is dereferenced
// right after its check.
void rifiuta(Lato lato, const char* testo) {
    if (lato == Lato::mittente) throw ErroreChiamata(testo, 400);
    throw Scartato{};
}

// An absent or null quote is simply removed. A malformed one drops the whole message at the
// receiver but only the quote at the sender. A valid one is rebuilt with four known fields, so
// extra fields do not survive.
void normalizza_cita(json::object& p, Lato lato) {
    auto* cita = p.if_contains("cita");
    if (!cita || cita->is_null()) {
        p.erase("cita");
        return;
    }
    const auto* o = cita->if_object();
    const auto* id = o ? o->if_contains("id") : nullptr;
    // Besides message ids, a quote may name anything starting with "storia-". Only that prefix is
    // checked, which is why the id is cut to 80 characters below.
    const bool valida = id && id->is_string() &&
                        (id_valido(id->get_string()) || std::string_view(id->get_string()).starts_with("storia-"));
    if (!valida) {
        if (lato == Lato::destinatario) throw Scartato{};
        p.erase("cita");
        return;
    }
    // `o` points inside the value that is about to be replaced, so each string is copied out
    // before the assignment. A missing or non-string field becomes "".
    auto stringa = [&](const char* nome, std::size_t n) {
        const auto* v = o->if_contains(nome);
        return v && v->is_string() ? testo::primi_caratteri(v->get_string(), n) : std::string();
    };
    const std::string id_citato = testo::primi_caratteri(id->get_string(), 80);
    *cita = json::object{{"id", id_citato}, {"da", stringa("da", 16)}, {"testo", stringa("testo", 300)},
                         {"tipo", stringa("tipo", 20)}};
}

void normalizza_menzioni(json::object& p) {
    auto* menzioni = p.if_contains("menzioni");
    if (!menzioni || !menzioni->is_array()) {
        p.erase("menzioni");
        return;
    }
    json::array tenute;
    for (const auto& m : menzioni->get_array()) {
        // The limit counts kept entries, so malformed or repeated mentions do not use up the 50
        // places.
        if (tenute.size() == max_menzioni) break;
        if (m.is_string() && testo::esadecimale(m.get_string(), 16) &&
            std::find(tenute.begin(), tenute.end(), m) == tenute.end())
            tenute.push_back(m);
    }
    *menzioni = std::move(tenute);
}

}  // namespace

bool id_valido(std::string_view id) { return testo::esadecimale(id, 16); }

// Eight random bytes give 16 hexadecimal digits, the length id_valido asks for.
std::string nuovo_id(cripto::RandomSource& casuale) { return cripto::to_hex(casuale.bytes(8)); }

bool tipo_noto(std::string_view t) { return tra(tipi, t); }

bool silenzioso_di_natura(const json::object& p) {
    const std::string_view t = tipo_di(p);
    if (t == "chiamata") {
        // Only a call payload with `f` equal to "invito" is not silent; a missing or non-string
        // `f` counts as silent.
        const auto* f = p.if_contains("f");
        return !(f && f->is_string() && f->get_string() == "invito");
    }
    return tra(silenziosi, t);
}

// Works on its own copy of the payload. It does not look at `id`: for received messages
// leggi_payload has already checked it. ErroreChiamata passes through the catch below, which
// handles only Scartato.
std::optional<json::object> normalizza_messaggio(json::object p, Lato lato, const ContestoRicco& contesto) {
    try {
        const std::string_view t = tipo_di(p);
        const auto* testo_v = p.if_contains("testo");
        if (testo_v && !testo_v->is_string()) rifiuta(lato, testo_non_valido);
        const std::size_t caratteri = testo_v ? testo::caratteri(testo_v->get_string()) : 0;
        const bool vuoto_ammesso = t == "allegato";  // a caption may be empty
        // A missing text counts as zero characters: it refuses a "testo" but lets an "allegato"
        // through, which then gets an empty string. Exactly 65536 characters pass, 65537 do not.
        if (caratteri > max_testo || (caratteri == 0 && !vuoto_ammesso)) rifiuta(lato, testo_non_valido);
        if (!testo_v) p["testo"] = "";
        if (t == "allegato") {
            // A missing attachment is passed on as JSON null, so absence and bad form meet the
            // same refusal.
            auto allegato = allegati::normalizza(p.contains("allegato") ? p.at("allegato") : json::value());
            if (!allegato) rifiuta(lato, "allegato non valido");
            p["allegato"] = std::move(*allegato);
        } else {
            p.erase("allegato");
        }

        if (auto* x = p.if_contains("x"); x && !x->is_null()) {
            const bool dati_miniapp = x->is_object() && x->get_object().if_contains("k") &&
                                      x->get_object().at("k") == "miniapp_dati";
            // Mini-app data outside a bot chat is an error for the sender too, unlike other
            // failing rich content, which is just removed there.
            if (dati_miniapp && !contesto.chat_con_bot) rifiuta(lato, miniapp_solo_bot);
            auto normalizzato = normalizza_ricco(*x, contesto);
            if (normalizzato) *x = std::move(*normalizzato);
            else if (lato == Lato::destinatario) throw Scartato{};
            else p.erase("x");
        } else {
            p.erase("x");
        }

        if (auto* inoltri = p.if_contains("inoltri")) {
            // A parsed number is unsigned only when it is too big for int64, so it goes straight
            // to the cap. Thus -3 becomes 0, 1500 becomes 1000, and a string or a fraction becomes
            // 0.
            std::int64_t n = inoltri->is_int64() ? inoltri->get_int64() : inoltri->is_uint64() ? max_inoltri : 0;
            *inoltri = std::clamp<std::int64_t>(n, 0, max_inoltri);
        }
        // A flag of the wrong type is removed, not converted, and does not cost the message.
        for (const char* flag : {"inoltrato", "muto", "silenzioso"})
            if (auto* v = p.if_contains(flag); v && !v->is_bool()) p.erase(flag);
        normalizza_menzioni(p);
        normalizza_cita(p, lato);
        return p;
    } catch (const Scartato&) {
        return std::nullopt;
    }
}

std::optional<json::object> leggi_payload(cripto::ByteView dati, const ContestoRicco& contesto) {
    boost::system::error_code ec;
    // With the error code, malformed JSON is reported through `ec` instead of an exception.
    json::value v = json::parse(std::string_view(reinterpret_cast<const char*>(dati.data()), dati.size()), ec);
    if (ec || !v.is_object()) return std::nullopt;
    json::object& p = v.get_object();
    const std::string_view t = tipo_di(p);
    if (!tipo_noto(t)) return std::nullopt;
    if (tra(con_id, t)) {
        const auto* id = p.if_contains("id");
        if (!id || !id->is_string() || !id_valido(id->get_string())) return std::nullopt;
    }
    if (t == "testo" || t == "allegato") return normalizza_messaggio(std::move(p), Lato::destinatario, contesto);
    // `p` is a reference into `v`, so the explicit move is what avoids copying the object.
    return std::move(p);
}

}  // namespace messaggi
