// Joining from a Welcome (RFC 9420, section 12.4.3): the group secrets for our key
// package, the GroupInfo, its signature and confirmation tag.
#pragma once

#include <functional>
#include <optional>

#include "mls/key_schedule.h"
#include "mls/psk.h"
#include "mls/strutture.h"

namespace mls {

class ErroreWelcome : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Bytes riferimento_key_package(const KeyPackage& kp);  // KeyPackageRef

Bytes group_info_tbs(const GroupInfo& info);
bool firma_group_info_valida(const GroupInfo& info, cripto::ByteView signer_pub);
void firma_group_info(GroupInfo& info, cripto::ByteView signature_seed);

// The welcome key and nonce that protect the GroupInfo.
Bytes chiave_welcome(cripto::ByteView welcome_secret);
Bytes nonce_welcome(cripto::ByteView welcome_secret);

struct WelcomeAperto {
    GroupSecrets segreti;
    GroupInfo info;
    SegretiEpoca epoca;
};

// The value of a PSK named in a Welcome, when this device has it.
using TrovaPsk = std::function<std::optional<Bytes>(const PreSharedKeyID&)>;

// Decrypts the entry for `kp` with its init key, then the GroupInfo, and checks the
// confirmation tag against the key schedule (with the PSKs the Welcome names).
WelcomeAperto apri_welcome(const Welcome& welcome, const KeyPackage& kp, cripto::ByteView init_priv,
                           const TrovaPsk& psk = {});

}  // namespace mls
