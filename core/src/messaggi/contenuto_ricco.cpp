/*
 * Rebuilds a rich content object from scratch: each kind's known members are read, checked and put
 * into a new object, so unknown ones drop out by themselves. The small readers at the top take one
 * member each and throw `Fallito` when it breaks a rule; `normalizza` picks the kind by `k` and
 * combines them. `normalizza_ricco` is the way in and turns that exception into nullopt, so one
 * bad member costs the whole object. The preview image is the one lenient case: a bad one is left
 * out and the link stays.
 */
#include "messaggi/contenuto_ricco.h"

#include <cmath>
#include <string>

#include "vari/testo.h"

namespace messaggi {
namespace {

struct Fallito {};  // the object breaks a rule

const json::value* membro(const json::object& o, const char* nome) { return o.if_contains(nome); }

// A text cut to `n` characters; absent or null gives `predefinito`, another type fails.
std::string testo_di(const json::object& o, const char* nome, std::size_t n, const char* predefinito = "") {
    const auto* v = membro(o, nome);
    if (!v || v->is_null()) return predefinito;
    if (!v->is_string()) throw Fallito{};
    return testo::primi_caratteri(v->get_string(), n);
}

// Absent and null both read as nullopt; a string, a boolean or a non-finite double fails. Integers
// become doubles, so the range check has a single type to compare.
std::optional<double> numero_di(const json::object& o, const char* nome) {
    const auto* v = membro(o, nome);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    if (v->is_double() && std::isfinite(v->get_double())) return v->get_double();
    throw Fallito{};
}

// Out of range fails, it is not clamped: a `lat` of 90 passes, 90.5 refuses the object. An
// optional member left out gives 0 without a look at the range.
double numero_tra(const json::object& o, const char* nome, double da, double a, bool richiesto) {
    auto n = numero_di(o, nome);
    if (!n) {
        if (richiesto) throw Fallito{};
        return 0;
    }
    if (*n < da || *n > a) throw Fallito{};
    return *n;
}

// A time in milliseconds: a whole number above 0.
std::optional<std::int64_t> tempo_di(const json::object& o, const char* nome, bool richiesto) {
    const auto* v = membro(o, nome);
    if (!v || v->is_null()) {
        if (richiesto) throw Fallito{};
        return std::nullopt;
    }
    if (v->is_int64() && v->get_int64() > 0) return v->get_int64();
    // Boost.JSON parses a number that fits int64 as int64, so parsed text gets here only above
    // INT64_MAX and then fails. The bound also keeps the cast from wrapping to a negative time.
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v->get_uint64());
    throw Fallito{};
}

bool booleano_di(const json::object& o, const char* nome) {
    const auto* v = membro(o, nome);
    if (!v || v->is_null()) return false;
    if (!v->is_bool()) throw Fallito{};
    return v->get_bool();
}

// The blank check runs on the text already cut to `n`, and the text comes back with its outer
// spaces.
std::string richiesto(const json::object& o, const char* nome, std::size_t n) {
    std::string t = testo_di(o, nome, n);
    if (testo::spazi_tolti(t).empty()) throw Fallito{};
    return t;
}

// A preview image: a web address, or a JPEG inline.
std::optional<std::string> immagine_di(const json::object& o) {
    const auto* v = membro(o, "immagine");
    if (!v || !v->is_string()) return std::nullopt;
    const std::string_view s = v->get_string();
    constexpr std::string_view jpeg = "data:image/jpeg;base64,";
    if (s.starts_with(jpeg)) {
        // The limit is in bytes and includes the prefix. Only the base64 alphabet is checked;
        // nothing is decoded here.
        if (s.size() > max_immagine_anteprima ||
            s.substr(jpeg.size()).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string_view::npos)
            return std::nullopt;
        return std::string(s);
    }
    if (url_ammesso(s, true)) return std::string(s);
    return std::nullopt;
}

// "https://" and a host without "@", then nothing or "/"; no "\" anywhere.
bool origine_https(std::string_view s) {
    constexpr std::string_view inizio = "https://";
    if (s.size() > 300 || !s.starts_with(inizio) || s.find('\\') != std::string_view::npos) return false;
    std::string_view host = s.substr(inizio.size());
    // One closing slash comes off; a host with two still holds a "/" and is refused below, as one
    // with a path is.
    if (host.ends_with('/')) host.remove_suffix(1);
    if (host.empty()) return false;
    return host.find_first_of("@/?#") == std::string_view::npos && !testo::ha_controlli(host) &&
           host.find(' ') == std::string_view::npos;
}

void posizione(const json::object& in, json::object& out) {
    out["lat"] = numero_tra(in, "lat", -90, 90, true);
    out["lon"] = numero_tra(in, "lon", -180, 180, true);
    out["acc"] = numero_tra(in, "acc", 0, 100000, false);
    out["nome"] = testo_di(in, "nome", 120);
}

json::object normalizza(const json::object& in, const ContestoRicco& c) {
    const auto* k = membro(in, "k");
    if (!k || !k->is_string()) throw Fallito{};
    const std::string_view tipo = k->get_string();
    json::object out{{"k", tipo}};
    if (tipo == "link") {
        // Cut at 4000, above the 2000 that `url_ammesso` takes: an overlong address stays too long
        // and fails, where a cut at 2000 would let a shortened, different address through.
        const std::string url = testo_di(in, "url", 4000);
        if (!url_ammesso(url, true)) throw Fallito{};
        out["url"] = url;
        out["titolo"] = testo_di(in, "titolo", 300);
        out["descrizione"] = testo_di(in, "descrizione", 300);
        out["sito"] = testo_di(in, "sito", 100);
        if (auto immagine = immagine_di(in)) out["immagine"] = *immagine;
    } else if (tipo == "evento") {
        out["titolo"] = richiesto(in, "titolo", 200);
        out["quando"] = *tempo_di(in, "quando", true);
        out["luogo"] = testo_di(in, "luogo", 200);
        out["descrizione"] = testo_di(in, "descrizione", 1000);
        // The answers are fixed and whatever the sender put in `opzioni` is ignored. Votes refer
        // to them by position, and the chat view counts exactly three for an event.
        out["opzioni"] = json::array{"Ci sono", "Forse", "Non ci sono"};
    } else if (tipo == "contatto") {
        // Cut one past the limit on purpose: an id of 70 characters becomes 65 and fails the size
        // check, while a cut at 64 would turn it into another account's id.
        const std::string id = testo_di(in, "id", 65);
        if (id.empty() || id.size() > 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos) throw Fallito{};
        out["id"] = id;
        out["nome"] = testo_di(in, "nome", 64);
        out["nomeUtente"] = testo_di(in, "nomeUtente", 64);
    } else if (tipo == "posizione") {
        posizione(in, out);
    } else if (tipo == "posizione_live") {
        posizione(in, out);
        if (auto fino = tempo_di(in, "fino", true)) out["fino"] = *fino;
        if (auto agg = tempo_di(in, "agg", false)) out["agg"] = *agg;
        out["fermata"] = booleano_di(in, "fermata");
    } else if (tipo == "sondaggio") {
        out["domanda"] = richiesto(in, "domanda", 255);
        const auto* opzioni = membro(in, "opzioni");
        if (!opzioni || !opzioni->is_array()) throw Fallito{};
        json::array tenute;
        for (const auto& o : opzioni->get_array()) {
            // Options after the twelfth are dropped without being looked at; a blank or non-string
            // one among the first twelve fails the poll.
            if (tenute.size() == 12) break;
            if (!o.is_string() || testo::spazi_tolti(o.get_string()).empty()) throw Fallito{};
            tenute.emplace_back(testo::primi_caratteri(o.get_string(), 100));
        }
        if (tenute.size() < 2) throw Fallito{};
        out["opzioni"] = std::move(tenute);
        out["multiple"] = booleano_di(in, "multiple");
    } else if (tipo == "miniapp") {
        const std::string url = testo_di(in, "url", 4000);
        if (!url_ammesso(url, false)) throw Fallito{};
        out["url"] = url;
        out["titolo"] = testo_di(in, "titolo", 64);
        out["testo"] = testo_di(in, "testo", 300);
        std::string pulsante = testo_di(in, "pulsante", 30, "Apri");
        out["pulsante"] = testo::spazi_tolti(pulsante).empty() ? "Apri" : pulsante;
    } else if (tipo == "miniapp_dati") {
        if (!c.chat_con_bot) throw Fallito{};
        const auto* dati = membro(in, "dati");
        // Too long fails here, unlike the titles: cut data would reach the bot broken.
        if (!dati || !dati->is_string() || testo::caratteri(dati->get_string()) > 4096) throw Fallito{};
        out["dati"] = dati->get_string();
        // As with the contact's id, 301 is one past the 300 of `origine_https`, so a long origin
        // fails and is not shortened into one that passes.
        const std::string da = testo_di(in, "da_url", 301);
        if (!origine_https(da)) throw Fallito{};
        out["da_url"] = da;
    } else if (tipo == "diretta") {
        if (!c.diretta_ammessa) throw Fallito{};
        out["titolo"] = testo_di(in, "titolo", 200);
        const std::string url = testo_di(in, "url", 4000);
        // The address is optional: an empty one leaves `url` out of the result, but one that is
        // given must be https.
        if (!url.empty()) {
            if (!url_ammesso(url, false)) throw Fallito{};
            out["url"] = url;
        }
    } else {
        throw Fallito{};
    }
    return out;
}

}  // namespace

bool url_ammesso(std::string_view url, bool anche_http, std::size_t massimo) {
    if (!url.starts_with("https://") && !(anche_http && url.starts_with("http://"))) return false;
    // 8 and 7 are the lengths of the two schemes; an address that is nothing but its scheme is
    // refused. The scheme is compared as written, so capitals in it fail.
    const std::size_t inizio = url.starts_with("https://") ? 8 : 7;
    if (url.size() == inizio || testo::caratteri(url) > massimo) return false;
    return url.find_first_of(" \\") == std::string_view::npos && !testo::ha_controlli(url);
}

std::optional<json::object> normalizza_ricco(const json::value& x, const ContestoRicco& contesto) {
    if (!x.is_object()) return std::nullopt;
    try {
        return normalizza(x.get_object(), contesto);
    } catch (const Fallito&) {
        // Only a broken rule becomes nullopt; other exceptions, such as running out of memory, go
        // on to the caller.
        return std::nullopt;
    }
}

}  // namespace messaggi
