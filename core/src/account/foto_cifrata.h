// Profile and group pictures on the server's photo store: a JPEG encrypted under a fresh
// key, its reference (`fid`, key, nonce, digest of the clear JPEG), and the local copy.
#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "archivio/stato_nucleo.h"
#include "cripto/bytes.h"

class Sessione;

namespace foto {

inline constexpr std::size_t max_byte = 921600;
inline constexpr std::size_t limite_scarica = 26214464;
inline constexpr const char* non_valida = "foto non valida";

// Whether the bytes begin as a JPEG does.
bool e_jpeg(cripto::ByteView b);

// The archive file of a photo: "allegati/foto-" + "io", a contact id or a group chat id.
std::string file_foto(const std::string& chi);

// The JPEG of `dati_b64`: "foto non valida" when it is not Base64 of a JPEG, "Foto troppo
// grande" past the limit.
cripto::Bytes jpeg_da_base64(const std::string& dati_b64);

// Encrypts and uploads: the reference ("foto non accettata" when the server gives no fid).
archivio::FotoRiferimento carica(Sessione& s, cripto::ByteView jpeg);

// Deletes a photo of ours on the server; a failure is ignored (it expires there).
void elimina(Sessione& s, const archivio::FotoRiferimento& rif);

// A peer's reference in its forms; nullopt otherwise.
std::optional<archivio::FotoRiferimento> riferimento_di(const boost::json::value& v);
boost::json::value in_json(const archivio::FotoRiferimento& rif);

// Downloads, decrypts and checks a referenced photo; nullopt when any step fails.
std::optional<cripto::Bytes> scarica(Sessione& s, const archivio::FotoRiferimento& rif);

}  // namespace foto
