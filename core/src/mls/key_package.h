// Key packages (RFC 9420, section 10): building one with its private keys, and the
// checks a key package must pass before it is used to add its owner.
#pragma once

#include "cripto/random.h"
#include "mls/strutture.h"

namespace mls {

class ErroreKeyPackage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KeyPackagePrivato {
    KeyPackage kp;
    Bytes init_priv;        // opens the Welcome
    Bytes encryption_priv;  // the leaf's HPKE key in the group
};

// Capabilities of this implementation: MLS 1.0, suite 1, basic credentials.
Capabilities capacita_predefinite();

KeyPackagePrivato crea_key_package(const Credential& credenziale, cripto::ByteView signature_seed, Lifetime durata,
                                   cripto::RandomSource& casuale = cripto::system_random());

Bytes key_package_tbs(const KeyPackage& kp);

// Version, suite, signature, leaf node (source, lifetime at `adesso_s`, signature,
// capabilities covering its credential), and an init key distinct from the leaf's key.
void valida_key_package(const KeyPackage& kp, std::uint64_t adesso_s);

}  // namespace mls
