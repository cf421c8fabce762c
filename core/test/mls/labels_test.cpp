/*
 * Checks the labelled hash, derivation, signature and encryption functions against published
 * vectors. The table is loaded once, the entry for cipher suite 1 is picked, and each block takes
 * its inputs and expected output from one member of that entry. Fresh encryption can't be compared
 * with a vector, so it is decrypted again instead.
 */
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "mls/labels.h"
#include "vectors.h"

using namespace cripto;

namespace {

// The result refers into `table`, so the caller must keep the table alive while using it. An
// absent suite throws, so the test can't pass with nothing checked.
const vectors::json::value& suite1(const vectors::json::value& table) {
    for (auto& entry : table.as_array())
        if (vectors::number(entry, "cipher_suite") == 1) return entry;
    throw std::runtime_error("no vectors for cipher suite 1");
}

}  // namespace

TEST(MlsLabels, CryptoBasicsForCipherSuite1) {
    auto table = vectors::load("mls/crypto-basics.json");
    auto& v = suite1(table).as_object();

    auto& ref = v.at("ref_hash");
    EXPECT_EQ(to_hex(mls::ref_hash(vectors::text(ref, "label"), vectors::hex(ref, "value"))),
              vectors::text(ref, "out"));

    auto& expand = v.at("expand_with_label");
    EXPECT_EQ(to_hex(mls::expand_with_label(vectors::hex(expand, "secret"), vectors::text(expand, "label"),
                                            vectors::hex(expand, "context"),
                                            static_cast<std::uint16_t>(vectors::number(expand, "length")))),
              vectors::text(expand, "out"));

    auto& derive = v.at("derive_secret");
    EXPECT_EQ(to_hex(mls::derive_secret(vectors::hex(derive, "secret"), vectors::text(derive, "label"))),
              vectors::text(derive, "out"));

    auto& tree = v.at("derive_tree_secret");
    EXPECT_EQ(to_hex(mls::derive_tree_secret(vectors::hex(tree, "secret"), vectors::text(tree, "label"),
                                             static_cast<std::uint32_t>(vectors::number(tree, "generation")),
                                             static_cast<std::uint16_t>(vectors::number(tree, "length")))),
              vectors::text(tree, "out"));

    auto& sign = v.at("sign_with_label");
    Bytes content = vectors::hex(sign, "content"), signature = vectors::hex(sign, "signature");
    std::string label = vectors::text(sign, "label");
    // Ed25519 signatures are deterministic, so signing must give the vector's exact bytes.
    EXPECT_EQ(to_hex(mls::sign_with_label(vectors::hex(sign, "priv"), label, content)), to_hex(signature));
    EXPECT_TRUE(mls::verify_with_label(vectors::hex(sign, "pub"), label, content, signature));
    // The label is signed together with the content, so another label must make the same signature
    // fail.
    EXPECT_FALSE(mls::verify_with_label(vectors::hex(sign, "pub"), label + "!", content, signature));

    auto& enc = v.at("encrypt_with_label");
    Bytes priv = vectors::hex(enc, "priv"), context = vectors::hex(enc, "context");
    Bytes plaintext = vectors::hex(enc, "plaintext");
    label = vectors::text(enc, "label");
    EXPECT_EQ(mls::decrypt_with_label(priv, label, context, vectors::hex(enc, "kem_output"),
                                      vectors::hex(enc, "ciphertext")),
              plaintext);
    // HPKE draws a new ephemeral key for each call, so the output differs every time. The
    // decryption above ties the format to the vector; this ties encryption to decryption.
    auto fresh = mls::encrypt_with_label(vectors::hex(enc, "pub"), label, context, plaintext);
    EXPECT_EQ(mls::decrypt_with_label(priv, label, context, fresh.kem_output, fresh.ciphertext), plaintext);
    // The label goes into the HPKE key derivation: a different one gives another key, and the tag
    // no longer matches.
    EXPECT_THROW(mls::decrypt_with_label(priv, "Altro", context, fresh.kem_output, fresh.ciphertext),
                 CryptoError);
}
