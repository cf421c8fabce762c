// Large files: declared whole, then uploaded a piece at a time by the uploader's account,
// each piece written to disk as it arrives (ascoltatore.cpp) and fetched by any device by
// the file's random id and its index. Sizes and times: regola_grandi.h.
#include "cripto/encoding.h"
#include "cripto/random.h"
#include "regola_grandi.h"
#include "rotte.h"

namespace server {

namespace {

// Creates, fills, serves and deletes large files whose bytes lie in a folder while the store keeps
// their records. An upload takes two steps: prepara_pezzo checks the right to send a piece and
// provides a temporary file, and conserva_pezzo, once the body is in that file, gives it its final
// name and records it. Each handler starts by obtaining the folder, which ends the request with
// 503 on a server that has none.
constexpr const char* grande_non_trovato = "file grande non trovato";
constexpr const char* pezzo_non_valido = "pezzo non valido";
constexpr const char* pezzo_non_trovato = "pezzo non trovato";

std::string gid_della_richiesta(std::string_view gid) {
    if (!aid_valido(gid)) throw Rifiuto{http::status::bad_request, "file grande non valido"};
    return std::string(gid);
}

struct PezzoIndicato {
    std::string gid;
    std::int64_t indice;
};

// "GID/INDEX", both checked before they become a path: the index in decimal digits
// without a leading zero, below the most pieces a file has.
PezzoIndicato pezzo_indicato(std::string_view testo) {
    // Without a slash the path names a whole file rather than a piece, so the refusal concerns the
    // method and not the index.
    const auto barra = testo.find('/');
    if (barra == std::string_view::npos) throw Rifiuto{http::status::method_not_allowed, "metodo non ammesso"};
    std::string gid = gid_della_richiesta(testo.substr(0, barra));
    const std::string_view indice = testo.substr(barra + 1);
    const auto n = numero(indice);
    // Each piece has a single spelling: "7" passes, "07" and "+7" do not. Indexes start at 0, so
    // max_pezzi itself is already too large.
    if (indice.size() > 3 || (indice.size() > 1 && indice[0] == '0') ||
        indice.find_first_not_of("0123456789") != std::string_view::npos || !n || *n >= max_pezzi)
        throw Rifiuto{http::status::bad_request, pezzo_non_valido};
    return {std::move(gid), *n};
}

std::string byte_attesi(std::uint64_t byte) {
    return "dimensione del pezzo errata: servono " + std::to_string(byte) + " byte";
}

}  // namespace

const CartellaGrandi& Rotte::cartella_grandi() const {
    if (config_.grandi == nullptr)
        throw Rifiuto{http::status::service_unavailable, "File grandi non disponibili su questo server."};
    return *config_.grandi;
}

void Rotte::crea_grande(const Richiesta& r, const Identita& chi, Rispondi& rispondi) {
    // Called only for its refusal: without a folder no file may be declared, since its pieces
    // would have nowhere to go.
    cartella_grandi();
    const json::object corpo = oggetto_json(r);
    const auto pezzi = intero_json(corpo.if_contains("pezzi"));
    if (!pezzi || *pezzi < 1 || *pezzi > max_pezzi) throw Rifiuto{http::status::bad_request, "pezzi non validi: da 1 a 512"};
    const auto byte = intero_json(corpo.if_contains("byte"));
    // Tested after pezzi is known to be in range, so the size is judged against a usable number of
    // pieces.
    if (!byte || !byte_coerenti(*byte, *pezzi))
        throw Rifiuto{http::status::bad_request, "byte non validi per questo numero di pezzi"};
    const auto destinatari = intero_json(corpo.if_contains("destinatari"));
    if (!destinatari || *destinatari < 1 || *destinatari > static_cast<std::int64_t>(max_destinatari))
        throw Rifiuto{http::status::bad_request, "destinatari non validi"};
    // Sixteen random bytes give 32 hex digits. Knowing this id is what lets a device fetch the
    // file, so it must stay impossible to guess.
    const std::string gid = cripto::to_hex(cripto::system_random().bytes(16));
    // The declared size goes to the store together with the quota, so lack of space is reported
    // before any piece is sent.
    if (!magazzino_.crea_grande(gid, chi, *byte, *pezzi, *destinatari, config_.quota_grandi_byte))
        throw Rifiuto{http::status::insufficient_storage, "Spazio per i file grandi esaurito"};
    rispondi(json(r, http::status::ok, json::serialize(json::object{{"gid", gid}})));
}

Caricamento Rotte::prepara_pezzo(const Richiesta& r, const Identita& chi, std::optional<std::uint64_t> lunghezza) {
    const auto& cartella = cartella_grandi();
    // Cuts off the fixed prefix by length without comparing it, so this may be called only for
    // paths already matched to that route.
    auto [gid, indice] = pezzo_indicato(percorso(r).substr(std::string_view("/v1/grandi/").size()));
    const auto grande = magazzino_.grande(gid);
    if (!grande) throw Rifiuto{http::status::not_found, grande_non_trovato};
    // The account is compared, not the device, so another device of the same account may upload
    // pieces too.
    if (grande->account != chi.account)
        throw Rifiuto{http::status::forbidden, "Solo chi ha creato il file grande può caricarne i pezzi"};
    // The earlier check used the general maximum, this one the file's own count: with 3 pieces the
    // last valid index is 2.
    if (indice >= grande->pezzi) throw Rifiuto{http::status::bad_request, pezzo_non_valido};
    const auto byte = static_cast<std::uint64_t>(byte_del_pezzo(grande->byte, grande->pezzi, indice));
    // A chunked body's size is known at its end, when it is checked again.
    if (lunghezza && *lunghezza != byte) throw Rifiuto{http::status::bad_request, byte_attesi(byte)};
    return {chi, cartella.nuovo_temporaneo(), 0, PezzoGrande{std::move(gid), indice, byte}};
}

Risposta Rotte::conserva_pezzo(const Richiesta& r, Caricamento caricamento) {
    const auto& cartella = cartella_grandi();
    // The upload must come from prepara_pezzo, which fills in pezzo; it is used here without a
    // test.
    const PezzoGrande& pezzo = *caricamento.pezzo;
    // Measures what really reached the disk, which covers bodies whose length was not announced.
    if (std::filesystem::file_size(caricamento.file.percorso()) != pezzo.byte)
        throw Rifiuto{http::status::bad_request, byte_attesi(pezzo.byte)};
    // The file may have been deleted, or have expired, while the piece arrived.
    if (!magazzino_.grande(pezzo.gid)) throw Rifiuto{http::status::not_found, grande_non_trovato};
    // Named before it is recorded: a stop in between leaves a piece the start removes.
    cartella.conserva(caricamento.file, pezzo.gid, pezzo.indice);
    // The file can still vanish between the check above and this call; the store then refuses the
    // piece and the client gets 404.
    if (!magazzino_.salva_pezzo(pezzo.gid, pezzo.indice)) throw Rifiuto{http::status::not_found, grande_non_trovato};
    return json(r, http::status::ok, R"({"ok":true})");
}

void Rotte::dai_pezzo(const Richiesta& r, const Identita& chi, std::string_view testo, Rispondi& rispondi) {
    const auto& cartella = cartella_grandi();
    const auto [gid, indice] = pezzo_indicato(testo);
    RispostaFile out{http::status::ok, r.version()};
    boost::beast::error_code ec;
    // Opened before prendi_pezzo, so a piece is taken in the caller's name only when there is a
    // file to send.
    out.body().open(cartella.pezzo(gid, indice).c_str(), boost::beast::file_mode::scan, ec);
    // If opening fails, the store tells a known file whose piece is not there from an id it does
    // not know; the two get different 404 texts.
    const EsitoPezzo esito = ec ? (magazzino_.grande(gid) ? EsitoPezzo::pezzo_assente : EsitoPezzo::grande_sconosciuto)
                                : magazzino_.prendi_pezzo(gid, indice, chi);
    if (esito == EsitoPezzo::grande_sconosciuto) throw Rifiuto{http::status::not_found, grande_non_trovato};
    if (esito == EsitoPezzo::pezzo_assente) throw Rifiuto{http::status::not_found, pezzo_non_trovato};
    out.set(http::field::content_type, "application/octet-stream");
    intestazioni(r, out);
    out.keep_alive(r.keep_alive());
    // Derives Content-Length from the open file, so it must come after the body is set.
    out.prepare_payload();
    rispondi(std::move(out));
}

void Rotte::elimina_grande(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi) {
    const auto& cartella = cartella_grandi();
    const std::string gid = gid_della_richiesta(id);
    switch (magazzino_.elimina_grande(gid, chi.account)) {
        case EsitoEliminazione::eliminato:
            break;
        case EsitoEliminazione::sconosciuto:
            throw Rifiuto{http::status::not_found, grande_non_trovato};
        case EsitoEliminazione::di_altri:
            throw Rifiuto{http::status::forbidden, "Solo chi ha creato il file grande può eliminarlo"};
    }
    // Reached only once the store has confirmed the owner and dropped the record, so a refused
    // request leaves the pieces on disk untouched.
    cartella.elimina(gid);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

}  // namespace server
