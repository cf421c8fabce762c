// Profile and group photos: ciphertext blobs any device may fetch by their random id.
#include "rotte.h"
#include "vari/testo.h"

namespace server {

namespace {

constexpr std::int64_t max_foto_account = 64;

std::string fid_valido(std::string_view fid) {
    if (!testo::esadecimale(fid, 32)) throw Rifiuto{http::status::bad_request, "foto non valida"};
    return std::string(fid);
}

}  // namespace

void Rotte::salva_foto(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    // The listener holds the body to this size already; this keeps the route right on its own.
    if (r.body().size() > max_foto_byte) throw Rifiuto{http::status::payload_too_large, foto_troppo_grande};
    if (r.body().empty()) throw Rifiuto{http::status::bad_request, "foto vuota"};
    auto fid = magazzino_.salva_foto(chi.account, r.body(), max_foto_account);
    if (!fid)
        throw Rifiuto{http::status::insufficient_storage, "Spazio per le foto esaurito: ne hai già " +
                                                              std::to_string(max_foto_account) +
                                                              ", eliminane qualcuna."};
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"fid", *fid}})));
}

void Rotte::dai_foto(const Richiesta& r, const std::string& fid, Rispondi& rispondi) {
    auto dati = magazzino_.foto(fid_valido(fid));
    if (!dati) throw Rifiuto{http::status::not_found, "foto non trovata"};
    Risposta out = json(r, http::status::ok, *dati);
    out.set(http::field::content_type, "application/octet-stream");
    rispondi(std::move(out));
}

void Rotte::elimina_foto(const Richiesta& r, const Identita& chi, const std::string& fid, Rispondi& rispondi) {
    if (!magazzino_.elimina_foto(chi.account, fid_valido(fid))) throw Rifiuto{http::status::not_found, "foto non trovata"};
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

}  // namespace server
