/*
 * Turns attachment JSON into a record whose fields have a known form. normalizza builds a new
 * object from the fields it reads instead of editing its input, so unknown keys and local flags
 * such as locale or visto fall away by themselves. A required field that is missing or wrong
 * throws Rotto, which normalizza turns into nullopt, while a bad optional field is just left out.
 * Records marked grande carry gid and impronte where ordinary ones carry aid and sha256.
 */
#include "allegati/record.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cripto/encoding.h"
#include "vari/testo.h"

namespace allegati {
namespace {

constexpr std::array tipi = {"foto", "vocale", "file", "video", "tondo", "adesivo", "gif"};
constexpr std::size_t max_anteprima = 200'000;  // base64 of a small JPEG
constexpr std::size_t max_onda = 512;
constexpr std::int64_t max_durata_ms = 24LL * 3600 * 1000;
// Large files (sent in pieces) carry their own description of the pieces.
constexpr std::int64_t max_byte_grande = 2'147'483'648;
constexpr std::int64_t pezzo_grande = 4'194'304;

// Internal signal that a field is unusable; it is caught in normalizza or facoltativi and does not
// reach their callers.
struct Rotto {};

const json::value* campo(const json::object& o, const char* nome) { return o.if_contains(nome); }

std::string testo(const json::object& o, const char* nome) {
    const auto* v = campo(o, nome);
    if (!v || !v->is_string()) throw Rotto{};
    return std::string(v->get_string());
}

std::int64_t intero(const json::object& o, const char* nome, std::int64_t da, std::int64_t a) {
    const auto* v = campo(o, nome);
    if (!v) throw Rotto{};
    std::int64_t n;
    if (v->is_int64()) n = v->get_int64();
    else if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(a)) n = static_cast<std::int64_t>(v->get_uint64());
    else if (v->is_double() && std::floor(v->get_double()) == v->get_double() && std::abs(v->get_double()) < 9e15)
        n = static_cast<std::int64_t>(v->get_double());
    else throw Rotto{};
    if (n < da || n > a) throw Rotto{};
    return n;
}

// The length asked for is that of the decoded bytes, but the text is returned as it came, still in
// Base64.
std::string base64_di(const json::object& o, const char* nome, std::size_t byte) {
    const std::string t = testo(o, nome);
    try {
        if (cripto::from_base64(t).size() != byte) throw Rotto{};
    } catch (const cripto::CryptoError&) {
        throw Rotto{};
    }
    return t;
}

// Only a JSON true counts; 1 or "true" reads as false.
bool vero(const json::object& o, const char* nome) {
    const auto* v = campo(o, nome);
    return v && v->is_bool() && v->get_bool();
}

void facoltativi(const json::object& in, json::object& out) {
    if (const auto* d = campo(in, "durata"); d && !d->is_null()) {
        // A negative or odd duration means "unknown": it is left out.
        try {
            // More than 24 hours, 86,400,000 ms, is left out as well. The right side is evaluated
            // first, so a throw leaves no empty durata key behind, and the local catch keeps it
            // from rejecting the whole record.
            out["durata"] = intero(in, "durata", 0, max_durata_ms);
        } catch (const Rotto&) {
        }
    }
    // Only the length and the alphabet are checked, without decoding. A preview that is too long
    // is dropped, not cut, since a cut image would be useless.
    if (const auto* a = campo(in, "anteprima"); a && a->is_string() && a->get_string().size() <= max_anteprima &&
                                                a->get_string().find_first_not_of(
                                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
                                                    std::string::npos)
        out["anteprima"] = a->get_string();
    if (const auto* onda = campo(in, "onda"); onda && onda->is_array() && onda->get_array().size() <= max_onda) {
        json::array livelli;
        for (const auto& l : onda->get_array())
            if (l.is_int64() && l.get_int64() >= 0 && l.get_int64() <= 31) livelli.push_back(l);
        // One bad level discards the whole array: [3, 40] leaves one valid entry out of two, the
        // sizes differ and onda is omitted.
        if (livelli.size() == onda->get_array().size()) out["onda"] = std::move(livelli);
    }
    if (vero(in, "una_volta")) out["una_volta"] = true;
}

void grande(const json::object& in, json::object& out) {
    const std::int64_t byte = intero(in, "byte", 1, max_byte_grande);
    const std::string gid = testo(in, "gid");
    if (!aid_valido(gid)) throw Rotto{};
    // The upper bound works out to 512 pieces.
    const std::int64_t pezzi = intero(in, "pezzi", 1, max_byte_grande / pezzo_grande);
    // The piece count must equal the size divided by the piece size, rounded up: 4,194,304 bytes
    // need 1 piece and 4,194,305 need 2. The piece size itself may have just one value.
    if (pezzi != (byte + pezzo_grande - 1) / pezzo_grande || intero(in, "pezzo", pezzo_grande, pezzo_grande) != pezzo_grande)
        throw Rotto{};
    const auto* impronte = campo(in, "impronte");
    if (!impronte || !impronte->is_array() || impronte->get_array().size() != static_cast<std::size_t>(pezzi))
        throw Rotto{};
    // There is one fingerprint per piece, and a single malformed one rejects the record.
    for (const auto& i : impronte->get_array())
        if (!i.is_string() || !testo::esadecimale(i.get_string(), 64)) throw Rotto{};
    out["grande"] = true;
    out["gid"] = gid;
    out["byte"] = byte;
    out["pezzi"] = pezzi;
    out["pezzo"] = pezzo_grande;
    // These can still throw after other keys are set; the half-filled object is then discarded by
    // normalizza. The nonce is 8 bytes here, against 12 in an ordinary record.
    out["chiave"] = base64_di(in, "chiave", 32);
    out["nonce"] = base64_di(in, "nonce", 8);
    out["impronte"] = *impronte;
}

}  // namespace

bool tipo_valido(std::string_view tipo) { return std::find(tipi.begin(), tipi.end(), tipo) != tipi.end(); }

bool aid_valido(std::string_view aid) { return testo::esadecimale(aid, 32); }

std::string file_di(std::string_view aid) { return "allegati/" + std::string(aid); }

std::string nome_pulito(std::string_view nome) {
    // A name that is not valid UTF-8 is replaced as a whole by the empty one, and so ends up as
    // "file".
    std::string t = testo::senza_controlli(testo::utf8_valido(nome) ? nome : std::string_view{});
    std::replace(t.begin(), t.end(), '/', '_');
    std::replace(t.begin(), t.end(), '\\', '_');
    t = testo::pulito(t, max_nome);
    // Tested last, because the cleaning and cutting above can themselves leave an empty name or
    // just dots.
    if (t.empty() || t == "." || t == "..") return "file";
    return t;
}

// "Image/PNG; q=1" becomes "image/png". The split is at the first slash and a token may not
// contain one, so "a/b/c" gives the default type.
std::string mime_pulito(std::string_view mime) {
    std::string t(mime.substr(0, mime.find(';')));
    t = testo::spazi_tolti(t);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto barra = t.find('/');
    const auto token = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789!#$&^_.+-") == std::string_view::npos;
    };
    if (t.size() > max_mime || barra == std::string::npos || !token(std::string_view(t).substr(0, barra)) ||
        !token(std::string_view(t).substr(barra + 1)))
        return mime_predefinito;
    return t;
}

std::optional<json::object> normalizza(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const json::object& in = v.get_object();
    try {
        json::object out;
        const std::string tipo = testo(in, "tipo");
        if (!tipo_valido(tipo)) throw Rotto{};
        out["tipo"] = tipo;
        // A missing or non-string nome or mime does not reject the record: it is passed on as
        // empty and comes out as "file" or the default type.
        out["nome"] = nome_pulito(campo(in, "nome") && in.at("nome").is_string() ? std::string_view(in.at("nome").get_string()) : "");
        out["mime"] = mime_pulito(campo(in, "mime") && in.at("mime").is_string() ? std::string_view(in.at("mime").get_string()) : "");
        if (vero(in, "grande")) {
            grande(in, out);
        } else {
            const std::string aid = testo(in, "aid");
            if (!aid_valido(aid)) throw Rotto{};
            out["aid"] = aid;
            out["chiave"] = base64_di(in, "chiave", 32);
            out["nonce"] = base64_di(in, "nonce", 12);
            const std::string sha = testo(in, "sha256");
            if (!testo::esadecimale(sha, 64)) throw Rotto{};
            out["sha256"] = sha;
            // The range starts at 1, so a record for an empty file is refused.
            out["byte"] = intero(in, "byte", 1, static_cast<std::int64_t>(max_byte));
        }
        facoltativi(in, out);
        return out;
    } catch (const Rotto&) {
        return std::nullopt;
    }
}

// Null also when the allegato field is there but is not an object. The pointer leads into the
// message itself and must not outlive it.
const json::object* di(const json::object& m) {
    const auto* a = m.if_contains("allegato");
    return a && a->is_object() ? &a->get_object() : nullptr;
}

json::object* di(json::object& m) {
    auto* a = m.if_contains("allegato");
    return a && a->is_object() ? &a->get_object() : nullptr;
}

}  // namespace allegati
