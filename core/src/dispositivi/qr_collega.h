// The link QR a new device shows and the principal scans: prefix, link id, one-time HPKE
// key, the device's signing key, its kind and its name. Everything read from it is
// checked against its form before use.
#pragma once

#include <string>
#include <string_view>

#include "cripto/bytes.h"

namespace collega {

inline constexpr const char* prefisso_qr = "DIVODIDIRA:COLLEGA:1:";
inline constexpr const char* qr_estraneo = "Questo non è il QR di collegamento di Orvena Chat";
inline constexpr const char* qr_non_valido = "QR di collegamento non valido";

struct RichiestaCollega {
    std::string cid;          // 32 lowercase hexadecimal characters
    cripto::Bytes chiave_hpke;  // one-time X25519 public key
    cripto::Bytes chiave_firma;  // the new device's Ed25519 public key
    std::string tipo;
    std::string nome;
};

// The name a device presents: trimmed, without control characters, at most 40
// characters; empty gives "Dispositivo".
std::string nome_dispositivo(std::string_view nome);
// Its kind: without ":" (the QR's separator) and control characters, trimmed, at most 20
// characters; fewer than 2 give "telefono".
std::string tipo_dispositivo(std::string_view tipo);

std::string scrivi_qr(const RichiestaCollega& r);
// ErroreChiamata 400: `qr_estraneo` without the prefix, `qr_non_valido` for any field.
RichiestaCollega leggi_qr(std::string_view qr);

}  // namespace collega
