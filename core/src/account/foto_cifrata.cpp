/*
 * Checks, encrypts, uploads and fetches pictures that the server holds only as ciphertext. On the
 * way up, jpeg_da_base64 vets the bytes and carica seals them and returns the reference; on the
 * way back, riferimento_di vets a JSON reference and scarica turns one into clear bytes. Upload
 * problems throw ErroreChiamata, while an unusable reference or a failed download gives nullopt.
 */
#include "account/foto_cifrata.h"

#include <boost/json.hpp>

#include "allegati/cifratura.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "nucleo/nucleo.h"
#include "vari/testo.h"

namespace foto {
namespace {

namespace json = boost::json;

constexpr const char* troppo_grande = "Foto troppo grande";
constexpr const char* non_accettata = "foto non accettata";

}  // namespace

// Needs at least four bytes, so the marker FF D8 FF alone is refused; the rest of the image is not
// parsed.
bool e_jpeg(cripto::ByteView b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

std::string file_foto(const std::string& chi) { return "allegati/foto-" + chi; }

cripto::Bytes jpeg_da_base64(const std::string& dati_b64) {
    cripto::Bytes jpeg;
    try {
        jpeg = cripto::from_base64(dati_b64);
    } catch (const cripto::CryptoError&) {
        throw ErroreChiamata(non_valida, 400);
    }
    // The limit applies to the decoded bytes: 921600 passes, 921601 does not. Size is tested
    // before format, so an oversized file that is no JPEG reports its size.
    if (jpeg.size() > max_byte) throw ErroreChiamata(troppo_grande, 400);
    if (!e_jpeg(jpeg)) throw ErroreChiamata(non_valida, 400);
    return jpeg;
}

archivio::FotoRiferimento carica(Sessione& s, cripto::ByteView jpeg) {
    const allegati::Cifrato c = allegati::cifra(s.nucleo().casuale(), jpeg);
    const json::value risposta = s.server_api().carica("/v1/foto", c.dati);
    const auto* fid = risposta.is_object() ? risposta.get_object().if_contains("fid") : nullptr;
    // The fid later becomes part of a request path, so a reply without a well-formed one counts as
    // a failed upload.
    if (!fid || !fid->is_string() || !testo::esadecimale(fid->get_string(), 32)) throw ErroreChiamata(non_accettata, 0);
    return {std::string(fid->get_string()), c.chiave, c.nonce, c.sha256};
}

void elimina(Sessione& s, const archivio::FotoRiferimento& rif) {
    // A malformed fid never reaches the request path.
    if (!testo::esadecimale(rif.fid, 32)) return;
    try {
        s.server_api().elimina("/v1/foto/" + rif.fid);
    } catch (const ErroreChiamata&) {
    }
}

std::optional<archivio::FotoRiferimento> riferimento_di(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    archivio::FotoRiferimento r{stringa_di(o, "fid"), stringa_di(o, "chiave"), stringa_di(o, "nonce"), stringa_di(o, "sha256")};
    if (!testo::esadecimale(r.fid, 32) || !testo::esadecimale(r.sha256, 64)) return std::nullopt;
    try {
        // Same key and nonce sizes that allegati::decifra demands, checked here before a download
        // is spent on them.
        if (cripto::from_base64(r.chiave).size() != 32 || cripto::from_base64(r.nonce).size() != 12) return std::nullopt;
    } catch (const cripto::CryptoError&) {
        return std::nullopt;
    }
    return r;
}

json::value in_json(const archivio::FotoRiferimento& rif) {
    return json::object{{"fid", rif.fid}, {"chiave", rif.chiave}, {"nonce", rif.nonce}, {"sha256", rif.sha256}};
}

std::optional<cripto::Bytes> scarica(Sessione& s, const archivio::FotoRiferimento& rif) {
    try {
        const cripto::Bytes cifrato = s.server_api().scarica("/v1/foto/" + rif.fid, limite_scarica);
        cripto::Bytes jpeg = allegati::decifra(rif.chiave, rif.nonce, rif.sha256, cifrato);
        if (!e_jpeg(jpeg)) return std::nullopt;
        return jpeg;
    } catch (const std::exception&) {
        // Network, decryption and digest failures look alike to the caller.
        return std::nullopt;
    }
}

}  // namespace foto
