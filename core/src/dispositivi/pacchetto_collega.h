// The link package: what the principal seals for a new device (account id, the device's
// id and certificate, the account key, a trimmed copy of the state), and its opening and
// checking on the new device.
#pragma once

#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "archivio/stato_nucleo.h"
#include "cripto/bytes.h"
#include "cripto/random.h"

namespace collega {

namespace json = boost::json;

inline constexpr const char* info_hpke = "orvena-chat/collega/v1";

// Standard Base64 of the HPKE encapsulated key followed by the ciphertext; the associated
// data is the link id.
std::string sigilla(const json::object& contenuto, cripto::ByteView chiave_hpke, std::string_view cid,
                    cripto::RandomSource& casuale);

struct PacchettoAperto {
    std::string account;
    std::string dispositivo;
    cripto::Bytes chiave_account;
    std::string certificato;
    archivio::StatoNucleo stato;
};

// Opens the server's "approvato" answer with the one-time key and checks that it is for
// this device: same account and device as the server says, a certificate by the account
// key over this device's signing key. Failures are ErroreChiamata with status 0.
PacchettoAperto apri(const json::object& risposta, std::string_view sk_hex, std::string_view cid,
                     cripto::ByteView firma_pub);

}  // namespace collega
