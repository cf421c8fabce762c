// A member for group tests: a one-field identity (which the product's Authentication
// Service also reads as an account), a signing seed, key packages valid around `adesso`.
#pragma once

#include <string>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "mls/key_package.h"

namespace mls {

inline constexpr std::uint64_t adesso = 1'800'000'000;

struct Persona {
    Credential credenziale;
    Bytes seme = cripto::ed25519_generate().private_key;
    explicit Persona(const std::string& nome) { credenziale.identity = cripto::to_bytes(nome); }
    KeyPackagePrivato key_package() const { return crea_key_package(credenziale, seme, {adesso - 60, adesso + 86400}); }
};

}  // namespace mls
