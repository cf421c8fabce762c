// Attachment blobs: ciphertext files any device may fetch by their random id, deleted by
// the uploader's account or once every device they are meant for fetched them
// (regola_allegati.h). Uploads, blobs and large files' pieces alike, are written to disk
// as they arrive (ascoltatore.cpp).
#include <fstream>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "regola_grandi.h"
#include "rotte.h"

namespace server {

namespace {

// Takes in, hands out and deletes encrypted attachment blobs, and routes uploads of large files'
// pieces to their own handlers. An upload runs in three steps: su_file recognises it,
// inizia_caricamento checks its header and opens a temporary file, and concludi_caricamento stores
// the filled file under a random id with a record in magazzino_. The file in the folder and its
// record must stay in step, so the order in which the two are touched matters throughout. Refusals
// are thrown as Rifiuto; the two upload steps turn them into answers themselves.
constexpr const char* allegato_vuoto = "allegato vuoto";
constexpr const char* allegato_non_trovato = "allegato non trovato";
constexpr const char* spazio_esaurito = "Spazio per gli allegati esaurito";

// Runs before the id reaches the folder, so no file name is built from text that aid_valido
// rejects.
std::string aid_della_richiesta(std::string_view aid) {
    if (!aid_valido(aid)) throw Rifiuto{http::status::bad_request, "allegato non valido"};
    return std::string(aid);
}

}  // namespace

// Blobs match one exact path and pieces any path under the prefix, so the piece's own identifiers
// are still unchecked here. Without a value the request is not an upload to stream.
std::optional<CorpoSuFile> Rotte::su_file(const Richiesta& r) {
    if (r.method() != http::verb::put) return std::nullopt;
    if (percorso(r) == "/v1/allegati") return CorpoSuFile{max_allegato_byte, allegato_troppo_grande};
    if (percorso(r).starts_with("/v1/grandi/")) return CorpoSuFile{pezzo_byte, pezzo_troppo_grande};
    return std::nullopt;
}

const CartellaAllegati& Rotte::cartella_allegati() const {
    if (config_.allegati == nullptr)
        throw Rifiuto{http::status::service_unavailable, "Allegati non disponibili su questo server."};
    return *config_.allegati;
}

Caricamento Rotte::prepara_allegato(const Richiesta& r, const Identita& chi, std::optional<std::uint64_t> lunghezza) {
    const auto& cartella = cartella_allegati();
    const auto destinatari = numero(parametro(r, "destinatari").value_or(""));
    if (!destinatari || *destinatari < 1 || *destinatari > static_cast<std::int64_t>(max_destinatari))
        throw Rifiuto{http::status::bad_request, "destinatari non validi"};
    // An absent length compares unequal to zero, so a chunked body passes here and its emptiness
    // is found in conserva_allegato.
    if (lunghezza == 0u) throw Rifiuto{http::status::bad_request, allegato_vuoto};
    if (lunghezza && *lunghezza > max_allegato_byte)
        throw Rifiuto{http::status::payload_too_large, allegato_troppo_grande};
    // A chunked body's size is known at its end, when the quota is checked again.
    const auto byte = static_cast<std::int64_t>(lunghezza.value_or(1));
    // A chunked body counts as 1 byte, so it is refused here only when the account has already
    // used its whole quota.
    if (magazzino_.byte_allegati(chi.account) + byte > config_.quota_allegati_byte)
        throw Rifiuto{http::status::insufficient_storage, spazio_esaurito};
    // The temporary file is created last, so a refused request leaves none behind. The empty piece
    // marks the upload as a blob for concludi_caricamento.
    return {chi, cartella.nuovo_temporaneo(), *destinatari, std::nullopt};
}

std::variant<Caricamento, Risposta> Rotte::inizia_caricamento(const Richiesta& r,
                                                              std::optional<std::uint64_t> lunghezza) {
    try {
        const Identita chi = autenticato(r);
        if (percorso(r) == "/v1/allegati") return prepara_allegato(r, chi, lunghezza);
        // Every other path is taken for a piece, so callers must first have had a value from
        // su_file.
        return prepara_pezzo(r, chi, lunghezza);
    } catch (...) {
        // Takes no exception argument because it answers the one being handled, so it must be
        // called inside a catch block.
        return risposta_all_eccezione(r);
    }
}

Risposta Rotte::concludi_caricamento(const Richiesta& r, Caricamento caricamento) {
    try {
        if (caricamento.pezzo) return conserva_pezzo(r, std::move(caricamento));
        return conserva_allegato(r, std::move(caricamento));
    } catch (...) {
        return risposta_all_eccezione(r);
    }
}

Risposta Rotte::conserva_allegato(const Richiesta& r, Caricamento caricamento) {
    const auto& cartella = cartella_allegati();
    // Measured on disk, since a chunked body announced no size; the limits are therefore applied
    // again to the real one.
    const auto byte = std::filesystem::file_size(caricamento.file.percorso());
    if (byte == 0) throw Rifiuto{http::status::bad_request, allegato_vuoto};
    if (byte > max_allegato_byte) throw Rifiuto{http::status::payload_too_large, allegato_troppo_grande};
    // 16 random bytes give an id of 32 hexadecimal characters.
    const std::string aid = cripto::to_hex(cripto::system_random().bytes(16));
    // Named before it is recorded: a stop in between leaves a file the start removes,
    // never a record without its bytes.
    cartella.conserva(caricamento.file, aid);
    bool salvato = false;
    try {
        // The quota goes along with the real size; a false result means no room, answered with
        // 507.
        salvato = magazzino_.salva_allegato(aid, caricamento.chi, static_cast<std::int64_t>(byte),
                                            caricamento.destinatari, config_.quota_allegati_byte);
    } catch (...) {
        // Without a record nothing would lead back to this file, so it is removed before the error
        // goes on.
        cartella.elimina(aid);
        throw;
    }
    if (!salvato) {
        cartella.elimina(aid);
        throw Rifiuto{http::status::insufficient_storage, spazio_esaurito};
    }
    return json(r, http::status::ok, json::serialize(json::object{{"aid", aid}}));
}

// The listener streams uploads to their file; a request that comes with its body already
// read is written out here.
void Rotte::carica_in_memoria(const Richiesta& r, Caricamento caricamento, Rispondi& rispondi) {
    {
        // The inner block closes the stream before concludi_caricamento measures the file.
        std::ofstream out(caricamento.file.percorso(), std::ios::binary | std::ios::trunc);
        out.write(r.body().data(), static_cast<std::streamsize>(r.body().size()));
        // Testing the stream after the flush also catches a failed open or write.
        if (!out.flush()) throw std::runtime_error("scrittura del caricamento non riuscita");
    }
    rispondi(concludi_caricamento(r, std::move(caricamento)));
}

void Rotte::dai_allegato(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi) {
    const auto& cartella = cartella_allegati();
    const std::string aid = aid_della_richiesta(id);
    RispostaFile out{http::status::ok, r.version()};
    boost::beast::error_code ec;
    out.body().open(cartella.file(aid).c_str(), boost::beast::file_mode::scan, ec);
    // The file is opened first and the || stops there on failure, so a blob whose file cannot be
    // opened is not recorded as fetched by this device.
    if (ec || !magazzino_.prendi_allegato(aid, chi)) throw Rifiuto{http::status::not_found, allegato_non_trovato};
    out.set(http::field::content_type, "application/octet-stream");
    intestazioni(r, out);
    out.keep_alive(r.keep_alive());
    // Sets the content length from the open file's size.
    out.prepare_payload();
    rispondi(std::move(out));
}

void Rotte::elimina_allegato(const Richiesta& r, const Identita& chi, const std::string& id, Rispondi& rispondi) {
    const auto& cartella = cartella_allegati();
    const std::string aid = aid_della_richiesta(id);
    switch (magazzino_.elimina_allegato(aid, chi.account)) {
        case EsitoEliminazione::eliminato:
            break;
        case EsitoEliminazione::sconosciuto:
            throw Rifiuto{http::status::not_found, allegato_non_trovato};
        case EsitoEliminazione::di_altri:
            throw Rifiuto{http::status::forbidden, "Solo chi ha caricato l'allegato può eliminarlo"};
    }
    // Reached only once the record is gone; the refusals above leave the file in place.
    cartella.elimina(aid);
    rispondi(json(r, http::status::ok, R"({"ok":true})"));
}

void Rotte::elimina_file_scaduti() {
    // The records go first and yield the ids whose files must follow. Without a configured folder
    // the records are still dropped.
    const auto allegati = magazzino_.elimina_allegati_scaduti();
    if (config_.allegati)
        for (const auto& aid : allegati) config_.allegati->elimina(aid);
    const auto grandi = magazzino_.elimina_grandi_scaduti();
    if (config_.grandi)
        for (const auto& gid : grandi) config_.grandi->elimina(gid);
}

}  // namespace server
