/*
 * Converts the account record to and from its JSON text. One field walker per record hands each
 * name and member to a visitor: the writing visitor appends the pair to the output, the reading
 * one looks the name up and converts it by the member's type. A new field therefore needs one line
 * in a walker, plus a `scrivi` and a `leggi` overload if its type is new. Reading ends by
 * repairing the chats, which leaves them all marked, so the first save after a load serialises
 * every chat in full.
 */
#include "archivio/stato_nucleo.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/serializer.hpp>
#include <limits>

#include "archivio/errore_archivio.h"
#include "archivio/scrittura_json.h"

namespace archivio {

namespace {

// One list of fields per record drives both reading and writing, in the written order.
template <class F>
void campi_foto(auto& s, F&& f) {
    // The record comes in as `auto&`, const when writing and mutable when reading, which lets one
    // list serve both.
    f("fid", s.fid);
    f("chiave", s.chiave);
    f("nonce", s.nonce);
    f("sha256", s.sha256);
}

// The strings are the stored keys. Renaming one makes existing records read that field as its
// default, because unknown names are skipped without an error.
template <class F>
void campi_privacy(auto& p, F&& f) {
    f("foto", p.foto);
    f("ultimo", p.ultimo);
    f("info", p.info);
    f("letture", p.letture);
    f("anteprima", p.anteprima);
    f("modifica_illimitata", p.modifica_illimitata);
    f("foto_lista", p.foto_lista);
    f("ultimo_lista", p.ultimo_lista);
    f("info_lista", p.info_lista);
    f("gruppi", p.gruppi);
    f("gruppi_lista", p.gruppi_lista);
}

// The order here is the order in the text. `chat` follows fields of varying length, so a longer
// `token` shifts every chat; that is why remembered positions fit only the exact bytes they were
// taken from.
template <class F>
void campi_stato(auto& s, F&& f) {
    f("ufficiali", s.ufficiali);
    f("id", s.id);
    f("token", s.token);
    f("proxy", s.proxy);
    f("numero", s.numero);
    f("nome_utente", s.nome_utente);
    f("nome_profilo", s.nome_profilo);
    f("firma_pub", s.firma_pub);
    f("chat", s.chat);
    f("gruppo_chat", s.gruppo_chat);
    f("chiavi_note", s.chiavi_note);
    f("chiavi_viste", s.chiavi_viste);
    f("scarica", s.scarica);
    f("grandi", s.grandi);
    f("profili", s.profili);
    f("rinnovi", s.rinnovi);
    f("bloccati", s.bloccati);
    f("rubrica", s.rubrica);
    f("foto_mia", s.foto_mia);
    f("info_mia", s.info_mia);
    f("privacy", s.privacy);
    f("foto_contatti", s.foto_contatti);
    f("info_contatti", s.info_contatti);
    f("ultimo_accesso", s.ultimo_accesso);
    f("ultimo_seq", s.ultimo_seq);
    f("gen", s.gen);
    f("liste", s.liste);
    f("nascondi_bloccate", s.nascondi_bloccate);
    f("rubrica_iscritti", s.rubrica_iscritti);
    f("rubrica_controllata", s.rubrica_controllata);
    f("codice_bloccate", s.codice_bloccate);
    f("sale_bloccate", s.sale_bloccate);
    f("chiamate", s.chiamate);
    f("dispositivo", s.dispositivo);
    f("chiave_account", s.chiave_account);
    f("certificato", s.certificato);
    f("collega", s.collega);
    f("collegamenti", s.collegamenti);
    f("dv", s.dv);
    f("dispositivi_noti", s.dispositivi_noti);
    f("backup", s.backup);
    f("rientri_visti", s.rientri_visti);
    f("storie_mie", s.storie_mie);
    f("storie", s.storie);
    f("privacy_storie", s.privacy_storie);
    f("amici_stretti", s.amici_stretti);
    f("archivio_storie", s.archivio_storie);
    f("evidenza", s.evidenza);
    f("evidenza_contatti", s.evidenza_contatti);
    f("storie_silenziate", s.storie_silenziate);
    f("programmati", s.programmati);
    f("e_bot", s.e_bot);
    f("privacy_gruppi_invio", s.privacy_gruppi_invio);
    f("invii_gruppo", s.invii_gruppo);
    f("ricevute_in_uscita", s.ricevute_in_uscita);
    f("in_attesa_welcome", s.in_attesa_welcome);
}

// ---- writing

json::value scrivi(const std::string& v) { return json::string(v); }
// A string literal passed to `scrivi` would pick this overload, since pointer to bool beats the
// conversion to std::string. Pass a std::string.
json::value scrivi(bool v) { return v; }
json::value scrivi(std::int64_t v) { return v; }
json::value scrivi(std::uint64_t v) { return v; }
// Bytes go through the vector template and end here element by element, so the bytes 1 and 255 are
// stored as the array [1,255].
json::value scrivi(std::uint8_t v) { return v; }
json::value scrivi(const json::object& v) { return v; }
json::value scrivi(const json::array& v) { return v; }
// Declared ahead of the templates that call one another: for standard library element types,
// argument-dependent lookup does not reach this namespace, so an overload must be visible before
// the template that uses it.
json::value scrivi(const FotoRiferimento& v);
json::value scrivi(const Privacy& v);
json::value scrivi(const std::set<std::string>& v);
json::value scrivi(const std::pair<std::int64_t, std::uint32_t>& v);
template <class T>
json::value scrivi(const std::optional<T>& v);
template <class T, class A>
json::value scrivi(const std::vector<T, A>& v);
template <class T>
json::value scrivi(const std::map<std::string, T>& v);

template <class T>
json::value scrivi(const std::optional<T>& v) {
    // An empty optional is written as null rather than left out, and reads back as empty.
    return v ? scrivi(*v) : json::value(nullptr);
}

template <class T, class A>
json::value scrivi(const std::vector<T, A>& v) {
    json::array out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(scrivi(item));
    return out;
}

// The set is walked in sorted order, so equal sets give the same array.
json::value scrivi(const std::set<std::string>& v) {
    json::array out;
    for (const auto& item : v) out.push_back(json::string(item));
    return out;
}

template <class T>
json::value scrivi(const std::map<std::string, T>& v) {
    json::object out;
    for (const auto& [key, item] : v) out.emplace(key, scrivi(item));
    return out;
}

json::value scrivi(const std::pair<std::int64_t, std::uint32_t>& v) {
    return json::array{v.first, v.second};
}

// The walker arrives wrapped in a generic lambda because a function template such as `campi_foto`
// cannot be passed by its bare name.
template <class R, class Campi>
json::value scrivi_record(const R& r, Campi campi_di) {
    json::object out;
    campi_di(r, [&](const char* name, const auto& field) { out.emplace(name, scrivi(field)); });
    return out;
}

json::value scrivi(const FotoRiferimento& v) {
    return scrivi_record(v, [](const auto& r, auto&& f) { campi_foto(r, f); });
}

json::value scrivi(const Privacy& v) {
    return scrivi_record(v, [](const auto& r, auto&& f) { campi_privacy(r, f); });
}

// ---- reading

[[noreturn]] void sbagliato(const std::string& where, const char* expected) {
    // `where` is the path built up on the way down. A number inside the privacy record's photo
    // list is reported for `privacy.foto_lista[]`, expecting `testo`.
    throw ErroreArchivio("tipo non valido per `" + where + "`: atteso " + expected);
}

void leggi(const json::value& v, std::string& out, const std::string& where) {
    if (!v.is_string()) sbagliato(where, "testo");
    out = v.get_string();
}

void leggi(const json::value& v, bool& out, const std::string& where) {
    if (!v.is_bool()) sbagliato(where, "booleano");
    out = v.get_bool();
}

// Boost.JSON parses a whole number as int64 when it fits and as uint64 only above that, so both
// kinds must be accepted: 5 arrives signed, 9223372036854775808 unsigned. With `max` 255, both 256
// and -1 are refused, and so is 5.0, which parses as a double.
std::uint64_t senza_segno(const json::value& v, std::uint64_t max, const std::string& where) {
    if (v.is_uint64() && v.get_uint64() <= max) return v.get_uint64();
    if (v.is_int64() && v.get_int64() >= 0 && static_cast<std::uint64_t>(v.get_int64()) <= max)
        return static_cast<std::uint64_t>(v.get_int64());
    sbagliato(where, "numero intero senza segno");
}

void leggi(const json::value& v, std::uint64_t& out, const std::string& where) {
    out = senza_segno(v, std::numeric_limits<std::uint64_t>::max(), where);
}

void leggi(const json::value& v, std::uint32_t& out, const std::string& where) {
    out = static_cast<std::uint32_t>(senza_segno(v, std::numeric_limits<std::uint32_t>::max(), where));
}

void leggi(const json::value& v, std::uint8_t& out, const std::string& where) {
    out = static_cast<std::uint8_t>(senza_segno(v, 255, where));
}

void leggi(const json::value& v, std::int64_t& out, const std::string& where) {
    if (v.is_int64()) {
        out = v.get_int64();
    } else if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        // Parsed numbers in this range are already int64; this branch serves values built in code
        // as unsigned. Anything above the int64 maximum goes to the error instead of wrapping to a
        // negative.
        out = static_cast<std::int64_t>(v.get_uint64());
    } else {
        sbagliato(where, "numero intero");
    }
}

// Takes any kind of value as it is, so a field of this type cannot fail on its type.
void leggi(const json::value& v, json::value& out, const std::string&) { out = v; }

void leggi(const json::value& v, json::object& out, const std::string& where) {
    if (!v.is_object()) sbagliato(where, "oggetto");
    out = v.get_object();
}

void leggi(const json::value& v, RegistroChat& out, const std::string& where) {
    if (!v.is_object()) sbagliato(where, "oggetto");
    // A fresh registry has no remembered positions and counts as wholly touched, so nothing is
    // copied from an earlier text on its first save.
    out = RegistroChat(v.get_object());
}

void leggi(const json::value& v, json::array& out, const std::string& where) {
    if (!v.is_array()) sbagliato(where, "lista");
    out = v.get_array();
}

void leggi(const json::value& v, FotoRiferimento& out, const std::string& where);
void leggi(const json::value& v, Privacy& out, const std::string& where);
void leggi(const json::value& v, std::set<std::string>& out, const std::string& where);
void leggi(const json::value& v, std::pair<std::int64_t, std::uint32_t>& out, const std::string& where);
template <class T>
void leggi(const json::value& v, std::optional<T>& out, const std::string& where);
template <class T, class A>
void leggi(const json::value& v, std::vector<T, A>& out, const std::string& where);
template <class T>
void leggi(const json::value& v, std::map<std::string, T>& out, const std::string& where);

// A null where a value is expected reads as the type's default.
template <class T>
void leggi_campo(const json::value& v, T& out, const std::string& where) {
    // Handled here, for record fields only. A null inside a list or a map goes straight to `leggi`
    // and throws, unless the element type itself accepts null.
    if (v.is_null()) {
        out = T{};
        return;
    }
    leggi(v, out, where);
}

template <class T>
void leggi(const json::value& v, std::optional<T>& out, const std::string& where) {
    if (v.is_null()) {
        out.reset();
        return;
    }
    // Converted aside, so a throw leaves `out` as it was.
    T item{};
    leggi(v, item, where);
    out = std::move(item);
}

template <class T, class A>
void leggi(const json::value& v, std::vector<T, A>& out, const std::string& where) {
    if (!v.is_array()) sbagliato(where, "lista");
    out.clear();
    out.reserve(v.get_array().size());
    for (const auto& item : v.get_array()) {
        T value{};
        leggi(item, value, where + "[]");
        out.push_back(std::move(value));
    }
}

// Goes through a vector to share its checks and its `[]` error path; repeated entries collapse
// into one.
void leggi(const json::value& v, std::set<std::string>& out, const std::string& where) {
    std::vector<std::string> items;
    leggi(v, items, where);
    out = std::set<std::string>(items.begin(), items.end());
}

template <class T>
void leggi(const json::value& v, std::map<std::string, T>& out, const std::string& where) {
    if (!v.is_object()) sbagliato(where, "oggetto");
    out.clear();
    for (const auto& [key, item] : v.get_object()) {
        T value{};
        // The key joins the path, so a bad entry `abc` of `rinnovi` is reported as `rinnovi.abc`.
        leggi(item, value, where + "." + std::string(key));
        out.emplace(std::string(key), std::move(value));
    }
}

void leggi(const json::value& v, std::pair<std::int64_t, std::uint32_t>& out, const std::string& where) {
    // Exactly two elements, as the writer produces: [1000,3] gives first 1000 and second 3. The
    // second must also fit in 32 bits.
    if (!v.is_array() || v.get_array().size() != 2) sbagliato(where, "coppia di numeri");
    leggi(v.get_array()[0], out.first, where);
    leggi(v.get_array()[1], out.second, where);
}

template <class R, class Campi>
void leggi_record(const json::value& v, R& out, const std::string& where, Campi campi_di) {
    if (!v.is_object()) sbagliato(where, "oggetto");
    const auto& object = v.get_object();
    // The top record has an empty path, so its fields are reported as `chat` and not `.chat`.
    std::string prefix = where.empty() ? "" : where + ".";
    campi_di(out, [&](const char* name, auto& field) {
        // A missing field is left untouched, so its value is whatever `out` held on entry. Callers
        // pass a freshly initialised record to get the defaults.
        if (const auto* item = object.if_contains(name)) leggi_campo(*item, field, prefix + name);
    });
}

void leggi(const json::value& v, FotoRiferimento& out, const std::string& where) {
    out = {};
    leggi_record(v, out, where, [](auto& r, auto&& f) { campi_foto(r, f); });
}

void leggi(const json::value& v, Privacy& out, const std::string& where) {
    // Reset first, so that a key missing from the JSON gives the member's initial value, such as
    // `contatti` for `foto`, and not one left from before.
    out = {};
    leggi_record(v, out, where, [](auto& r, auto&& f) { campi_privacy(r, f); });
}

// Missing, null and the empty string all count as empty. A value of another type does not, so the
// repair leaves it in place.
bool vuoto(const json::object& record, const char* key) {
    const auto* v = record.if_contains(key);
    return v == nullptr || v->is_null() || (v->is_string() && v->get_string().empty());
}

// Chats written by older versions may lack their id or kind.
void ripara_chat(RegistroChat& registro) {
    // Only the records' fields change here; no chat is added or removed, so the iteration stays
    // valid.
    for (auto& [key, record] : registro.modifica_tutte()) {
        if (!record.is_object()) sbagliato("chat." + std::string(key), "oggetto");
        auto& fields = record.get_object();
        if (vuoto(fields, "id")) fields["id"] = key;
        // Without a kind, the chat is taken as a direct one whose contact is its key, replacing
        // any `contatto` already there. An empty record under `abc` ends with `id` and `contatto`
        // both `abc` and `tipo` set to `diretta`.
        if (vuoto(fields, "tipo")) {
            fields["tipo"] = "diretta";
            fields["contatto"] = key;
        }
    }
}

// The record is serialised piece by piece straight into its buffer, the big members
// (chats, large files...) where they are rather than copied into a record first:
// stato.bin is rewritten on every save.
template <class Uscita>
void scrivi_stato_in(const StatoNucleo& stato, Uscita& out, const Bytes* prima_nostro = nullptr, bool ricorda = false) {
    // When `ricorda` is set, `out` must be empty here: the chats' positions are counted from its
    // start and later used as offsets into the file.
    accoda(out, "{");
    bool primo = true;
    campi_stato(stato, [&](const char* nome, const auto& campo) {
        using T = std::decay_t<decltype(campo)>;
        if (!primo) accoda(out, ",");
        primo = false;
        accoda(out, "\"");
        accoda(out, nome);  // our own names: nothing to escape
        accoda(out, "\":");
        // Chats can reuse earlier text and JSON containers are serialised in place; the remaining
        // types are first converted to a temporary JSON value.
        if constexpr (std::is_same_v<T, RegistroChat>)
            campo.scrivi(out, prima_nostro, ricorda);
        else if constexpr (std::is_same_v<T, json::object> || std::is_same_v<T, json::array> || std::is_same_v<T, json::value>)
            accoda_valore(out, campo);
        else
            accoda_valore(out, scrivi(campo));
    });
    accoda(out, "}");
}

}  // namespace

std::string scrivi_stato(const StatoNucleo& stato) {
    std::string out;
    // Nothing is remembered on this path, so the chats' marks and positions stay as the last
    // remembering write left them.
    scrivi_stato_in(stato, out);
    return out;
}

// Pass `prima_nostro` only when `prima` holds the exact bytes of this record's last remembering
// write, otherwise chats are copied from wrong offsets. Each call clears the marks and sets the
// chats' version to 0, so the caller must report the outcome through `chat.scritto`.
Bytes scrivi_stato_byte(const StatoNucleo& stato, const Bytes* prima, bool prima_nostro) {
    Bytes out;
    // Grown a piece at a time, a 50 MB record would be copied (and its old buffers wiped)
    // again and again: room for about what it was, and some.
    const std::size_t previsto = prima ? prima->size() : 0;
    // A previous 8,000,000 bytes reserves 9,004,096: the old size, an eighth more and 4096, which
    // also covers a first save with no `prima`.
    out.reserve(previsto + previsto / 8 + 4096);
    // `prima` gives the size estimate even when it is not ours, but chats are copied from it only
    // when it is.
    scrivi_stato_in(stato, out, prima_nostro ? prima : nullptr, true);
    return out;
}

json::value scrivi_privacy(const Privacy& privacy) { return scrivi(privacy); }

Privacy leggi_privacy(const json::value& v) {
    Privacy out;
    // The path starts at `privacy`, so errors name the fields as they do when the whole record is
    // read.
    leggi(v, out, "privacy");
    return out;
}

StatoNucleo leggi_stato(std::string_view testo) {
    boost::system::error_code error;
    json::value parsed = json::parse(testo, error);
    if (error) throw ErroreArchivio(error.message());
    if (!parsed.is_object()) throw ErroreArchivio("stato.bin non è un oggetto JSON");
    StatoNucleo stato;
    // `stato` is freshly built, so fields missing from the text keep their initial values.
    leggi_record(parsed, stato, "", [](auto& r, auto&& f) { campi_stato(r, f); });
    ripara_chat(stato.chat);
    return stato;
}

}  // namespace archivio
