/*
 * Builds key packages with a throwaway signing seed and checks what valida_key_package accepts and
 * refuses. A valid package is the starting point: one test takes it through encoding and back, the
 * other breaks one rule at a time. Time is a constant passed in, so results don't depend on the
 * day of the run.
 */
#include <gtest/gtest.h>

#include <functional>

#include "cripto/curve25519.h"
#include "mls/key_package.h"
#include "mls/labels.h"
#include "vectors.h"

using namespace mls;

namespace {

const std::uint64_t adesso = 1'800'000'000;

KeyPackagePrivato nuovo(const Bytes& seed) {
    Credential c;
    c.identity = cripto::to_bytes("acc1");
    // Valid from one hour before adesso to 90 days after. The last two checks step outside: two
    // hours before, and 91 days after.
    return crea_key_package(c, seed, {adesso - 3600, adesso + 90 * 86400});
}

}  // namespace

TEST(MlsKeyPackage, BuiltPackagesValidateAndRoundTrip) {
    Bytes seed = cripto::ed25519_generate().private_key;
    auto p = nuovo(seed);
    valida_key_package(p.kp, adesso);
    auto back = std::get<KeyPackage>(decodifica<MLSMessage>(codifica(MLSMessage{p.kp})).corpo);
    EXPECT_EQ(codifica(back), codifica(p.kp));
    valida_key_package(back, adesso);
    EXPECT_NE(p.init_priv, p.encryption_priv);
}

TEST(MlsKeyPackage, EveryRuleIsChecked) {
    Bytes seed = cripto::ed25519_generate().private_key;
    auto p = nuovo(seed);
    // Renews the outer signature after a change, so that a stale one is not what gets refused. The
    // leaf's own signature is left as it is, so a broken one stays broken.
    auto rifirma = [&](KeyPackage& kp) { kp.signature = sign_with_label(seed, "KeyPackageTBS", key_package_tbs(kp)); };
    std::vector<std::pair<const char*, std::function<void(KeyPackage&)>>> guasti = {
        {"version", [&](KeyPackage& kp) { kp.version = 2; rifirma(kp); }},
        {"suite", [&](KeyPackage& kp) { kp.cipher_suite = 2; rifirma(kp); }},
        {"signature", [](KeyPackage& kp) { kp.signature.back() ^= 1; }},
        {"content after signing", [](KeyPackage& kp) { kp.init_key.back() ^= 1; }},
        {"leaf signature", [&](KeyPackage& kp) { kp.leaf_node.signature.back() ^= 1; rifirma(kp); }},
        {"leaf source", [&](KeyPackage& kp) { kp.leaf_node.leaf_node_source = OrigineFoglia::update; rifirma(kp); }},
        {"init key equals encryption key", [&](KeyPackage& kp) { kp.init_key = kp.leaf_node.encryption_key; rifirma(kp); }},
        {"capabilities", [&](KeyPackage& kp) { kp.leaf_node.capabilities.credentials.clear(); rifirma(kp); }},
    };
    for (auto& [name, guasta] : guasti) {
        // Each row works on its own copy, so changes don't add up.
        KeyPackage kp = p.kp;
        guasta(kp);
        EXPECT_THROW(valida_key_package(kp, adesso), ErroreKeyPackage) << name;
    }
    EXPECT_THROW(valida_key_package(p.kp, adesso - 7200), ErroreKeyPackage);            // not yet valid
    EXPECT_THROW(valida_key_package(p.kp, adesso + 91 * 86400), ErroreKeyPackage);      // expired
}
