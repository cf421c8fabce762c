/*
 * Checks the HPKE functions first against the vectors in hpke.json, then by round trips and
 * refusals with fresh keys. A sender's setup yields an encapsulated key, enc, and a context; the
 * receiver builds the matching context from enc, its private key and the same info. Both contexts
 * count messages, so ciphertexts must be opened in the order they were sealed. The single-shot
 * functions do setup and one message in a single call.
 */
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "cripto/hpke.h"
#include "fixed_random.h"
#include "vectors.h"

using namespace cripto;
namespace h = cripto::hpke;

TEST(Hpke, Rfc9180BaseModeX25519Aes128Gcm) {
    auto table = vectors::load("hpke.json");
    for (auto& v : table.as_array()) {
        // Setup below is fixed to AES-128-GCM, so a vector for another cipher ends the test here
        // instead of giving misleading mismatches.
        ASSERT_EQ(vectors::number(v, "aead_id"), 1u);
        KeyPair recipient = h::derive_key_pair(vectors::hex(v, "ikmR"));
        EXPECT_EQ(to_hex(recipient.private_key), vectors::text(v, "skRm"));
        EXPECT_EQ(to_hex(recipient.public_key), vectors::text(v, "pkRm"));
        KeyPair ephemeral = h::derive_key_pair(vectors::hex(v, "ikmE"));
        EXPECT_EQ(to_hex(ephemeral.private_key), vectors::text(v, "skEm"));

        // The ephemeral key is DeriveKeyPair(random): hand the vector's ikmE as the randomness.
        FixedRandom random(vectors::hex(v, "ikmE"));
        Bytes info = vectors::hex(v, "info");
        // With ikmE as its randomness the sender derives the ephemeral key checked above, which
        // makes enc and the ciphertexts below repeatable.
        auto sender = h::setup_base_s(h::Aead::aes128_gcm, recipient.public_key, info, random);
        EXPECT_EQ(to_hex(sender.enc), vectors::text(v, "enc"));
        auto receiver = h::setup_base_r(h::Aead::aes128_gcm, sender.enc, recipient.private_key, info);

        auto& encryptions = vectors::cases(v, "encryptions");
        std::size_t next = 0;
        // The vectors list only chosen sequence numbers, but both contexts have to pass through
        // the ones between. If entries 2 and 4 follow each other, message 3 is sealed and opened
        // with the text of entry 4 and its ciphertext is not compared. Entries must be in
        // ascending order: one whose number has already gone by would keep the loop running for
        // ever.
        for (std::uint64_t seq = 0; next < encryptions.size(); ++seq) {
            auto& e = encryptions[next];
            Bytes pt = vectors::hex(e, "pt"), aad = vectors::hex(e, "aad");
            Bytes ct = sender.context.seal(aad, pt);
            EXPECT_EQ(receiver.open(aad, ct), pt);
            if (seq == vectors::number(e, "seq")) {
                EXPECT_EQ(to_hex(ct), vectors::text(e, "ct")) << seq;
                ++next;
            }
        }
        // Exported secrets depend on the key schedule, not on the message counter, so both sides
        // still agree after the messages above.
        for (auto& x : vectors::cases(v, "exports")) {
            Bytes context = vectors::hex(x, "context");
            EXPECT_EQ(to_hex(sender.context.export_secret(context, vectors::number(x, "len"))),
                      vectors::text(x, "value"));
            EXPECT_EQ(to_hex(receiver.export_secret(context, vectors::number(x, "len"))),
                      vectors::text(x, "value"));
        }
    }
}

TEST(Hpke, SingleShotRoundTripsInBothSuites) {
    for (auto aead : {h::Aead::aes128_gcm, h::Aead::aes256_gcm}) {
        KeyPair recipient = h::generate_key_pair();
        auto sealed = h::seal_base(aead, recipient.public_key, to_bytes("info"), to_bytes("aad"),
                                   to_bytes("pacchetto di collegamento"));
        EXPECT_EQ(h::open_base(aead, sealed.enc, recipient.private_key, to_bytes("info"), to_bytes("aad"),
                               sealed.ciphertext),
                  to_bytes("pacchetto di collegamento"));
    }
}

TEST(Hpke, RefusesWrongKeysContextsAndInvalidEnc) {
    KeyPair recipient = h::generate_key_pair();
    auto aead = h::Aead::aes256_gcm;
    auto sealed = h::seal_base(aead, recipient.public_key, to_bytes("info"), {}, to_bytes("segreto"));
    auto open = [&](ByteView enc, ByteView priv, std::string_view info, ByteView ct, h::Aead suite) {
        return h::open_base(suite, enc, priv, as_bytes(info), {}, ct);
    };
    // Each case changes one input of an otherwise good call: the private key, the info, the suite,
    // enc, or the ciphertext.
    EXPECT_THROW(open(sealed.enc, h::generate_key_pair().private_key, "info", sealed.ciphertext, aead), CryptoError);
    EXPECT_THROW(open(sealed.enc, recipient.private_key, "altro", sealed.ciphertext, aead), CryptoError);
    EXPECT_THROW(open(sealed.enc, recipient.private_key, "info", sealed.ciphertext, h::Aead::aes128_gcm),
                 CryptoError);
    EXPECT_THROW(open(Bytes(32, 0), recipient.private_key, "info", sealed.ciphertext, aead), CryptoError);
    EXPECT_THROW(open(Bytes(31, 1), recipient.private_key, "info", sealed.ciphertext, aead), CryptoError);
    // Ten bytes can't even hold the 16-byte GCM tag, so this length has to be refused before
    // anything is read from it.
    EXPECT_THROW(open(sealed.enc, recipient.private_key, "info", ByteView(sealed.ciphertext).first(10), aead),
                 CryptoError);
    EXPECT_THROW(h::seal_base(aead, Bytes(32, 0), {}, {}, {}), CryptoError);
}

TEST(Hpke, FailedOpenKeepsTheSequence) {
    KeyPair recipient = h::generate_key_pair();
    auto sender = h::setup_base_s(h::Aead::aes128_gcm, recipient.public_key, {});
    auto receiver = h::setup_base_r(h::Aead::aes128_gcm, sender.enc, recipient.private_key, {});
    Bytes first = sender.context.seal({}, to_bytes("uno"));
    Bytes second = sender.context.seal({}, to_bytes("due"));
    // The second message was sealed as number 1 while the receiver expects number 0. If the failed
    // attempt moved the counter on, the first message could no longer be opened on the next line.
    EXPECT_THROW(receiver.open({}, second), CryptoError);  // out of order
    EXPECT_EQ(receiver.open({}, first), to_bytes("uno"));
    EXPECT_EQ(receiver.open({}, second), to_bytes("due"));
}
