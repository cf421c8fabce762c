// Detached release signatures in minisign's layout, as the release signer makes them with
// `minisign -S -t "<comment>"`. The file's signature is Ed25519 over the file's BLAKE2b-512
// (the prehashed form, "ED"); a second Ed25519 signature covers that signature followed by
// the trusted comment, so the comment, which names the release, can be neither changed nor
// moved onto another file's signature.
#pragma once

#include <string>
#include <string_view>

#include "cripto/bytes.h"

namespace cripto {

constexpr std::size_t id_chiave_rilascio_size = 8;

struct ChiaveRilascio {
    Bytes id;        // 8 bytes, as the signer's tool numbers its keys
    Bytes pubblica;  // Ed25519
};

// The public-key file: an "untrusted comment: " line, then the base64 of "Ed", the key id
// and the key. CryptoError for anything else.
ChiaveRilascio leggi_chiave_rilascio(std::string_view file);

struct FirmaRilascio {
    Bytes firma;               // Ed25519 over the BLAKE2b-512 of the file
    std::string commento;      // the trusted comment, already verified
};

// The signature file: an "untrusted comment: " line, the base64 of "ED", the key id and the
// signature, a "trusted comment: " line and the base64 of the global signature. Checks the
// key id and the global signature; CryptoError when either fails or the text is not of
// this layout (the legacy form without prehash included, which would need the whole file
// in memory).
FirmaRilascio verifica_firma_rilascio(const ChiaveRilascio& chiave, std::string_view file);

// Whether the signature covers the file whose BLAKE2b-512 is digest.
bool verifica_file_rilascio(const ChiaveRilascio& chiave, const FirmaRilascio& firma, ByteView digest);

}  // namespace cripto
