/*
 * Opens the working group's Welcome messages and then follows whole groups from the side of a
 * member who only receives. The first test decrypts each Welcome with the key package's private
 * init key, checks the signature on the GroupInfo, and then alters one input at a time. The shared
 * helper gathers a client's keys, tree and PSKs from the JSON, joins, and feeds each epoch's
 * proposals and then its commit to the same Gruppo, whose state carries over between epochs. It
 * returns the number of epochs followed, so that its callers can check how much was run.
 */
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "mls/gruppo.h"
#include "mls/welcome.h"
#include "vectors.h"

using namespace mls;

TEST(MlsWelcome, WorkingGroupVectors) {
    auto table = vectors::load("mls/welcome.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        ++checked;
        auto kp = std::get<KeyPackage>(decodifica<MLSMessage>(vectors::hex(c, "key_package")).corpo);
        auto welcome = std::get<Welcome>(decodifica<MLSMessage>(vectors::hex(c, "welcome")).corpo);
        Bytes init_priv = vectors::hex(c, "init_priv");
        auto aperto = apri_welcome(welcome, kp, init_priv);
        EXPECT_TRUE(firma_group_info_valida(aperto.info, vectors::hex(c, "signer_pub")));

        // Not for us, damaged, or signed by someone else: refused.
        KeyPackage altro = kp;
        // A Welcome addresses its recipients by a hash of their key package, so one changed bit
        // leaves no entry that matches.
        altro.init_key.back() ^= 1;
        EXPECT_THROW(apri_welcome(welcome, altro, init_priv), ErroreWelcome);
        Welcome guasto = welcome;
        // The GroupInfo is sealed with authenticated encryption, so a single flipped bit makes
        // opening fail and no altered plaintext comes out.
        guasto.encrypted_group_info.back() ^= 1;
        EXPECT_THROW(apri_welcome(guasto, kp, init_priv), ErroreWelcome);
        Bytes other_priv = init_priv;
        other_priv[1] ^= 1;  // (the low bits of the first byte are clamped away by X25519)
        EXPECT_THROW(apri_welcome(welcome, kp, other_priv), ErroreWelcome);
        GroupInfo falsa = aperto.info;
        // The signer's index is part of the signed content, so the signature fails even though it
        // is checked with the right public key.
        falsa.signer += 1;
        EXPECT_FALSE(firma_group_info_valida(falsa, vectors::hex(c, "signer_pub")));
    }
    EXPECT_GT(checked, 0);
}

namespace {

// A passive client: joins from the Welcome, then follows every epoch's proposals and
// commit, checking the epoch authenticator each time.
int segui(const char* file) {
    auto table = vectors::load(file);
    int epoche = 0, casi = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        SCOPED_TRACE(casi++);
        KeyPackagePrivato mio;
        mio.kp = std::get<KeyPackage>(decodifica<MLSMessage>(vectors::hex(c, "key_package")).corpo);
        mio.init_priv = vectors::hex(c, "init_priv");
        mio.encryption_priv = vectors::hex(c, "encryption_priv");
        OpzioniIngresso opzioni;
        // A null here means the tree is not delivered separately. The option then stays unset and
        // the tree has to come from the GroupInfo inside the Welcome.
        if (!c.as_object().at("ratchet_tree").is_null()) {
            Bytes data = vectors::hex(c, "ratchet_tree");
            Reader r(data);
            opzioni.albero = leggi_albero(r);
        }
        // External PSKs are stored by their id, because proposals name a PSK by id and never carry
        // its value. They must be in place before joining, since the Welcome may already depend on
        // one.
        for (const auto& p : c.as_object().at("external_psks").as_array())
            opzioni.psk_esterne[vectors::hex(p, "psk_id")] = vectors::hex(p, "psk");
        Politica interop;
        interop.solo_cifrati = false;
        auto welcome = std::get<Welcome>(decodifica<MLSMessage>(vectors::hex(c, "welcome")).corpo);
        Gruppo g = Gruppo::entra(welcome, mio, vectors::hex(c, "signature_priv"), 0, interop, opzioni);
        EXPECT_EQ(cripto::to_hex(g.epoch_authenticator()), vectors::text(c, "initial_epoch_authenticator"));
        for (const auto& e : c.as_object().at("epochs").as_array()) {
            SCOPED_TRACE(g.epoca());
            // Proposals go in before the commit because the commit can refer to them by hash
            // alone, and the group must already hold them to apply it.
            for (const auto& p : e.as_object().at("proposals").as_array())
                EXPECT_EQ(g.elabora(decodifica<MLSMessage>(cripto::from_hex(p.as_string())), 0).tipo,
                          Elaborato::Tipo::proposta);
            EXPECT_EQ(g.elabora(decodifica<MLSMessage>(vectors::hex(e, "commit")), 0).tipo, Elaborato::Tipo::commit);
            // The authenticator is derived from the epoch's secrets, so a match shows that tree,
            // transcript and key schedule all agree with the vector.
            EXPECT_EQ(cripto::to_hex(g.epoch_authenticator()), vectors::text(e, "epoch_authenticator"));
            // The count runs across cases, so the reload happens after epochs 1, 17, 33 and so on
            // of the whole file. Only the serialized bytes are passed to carica, so whatever the
            // following epochs need must be contained in them.
            if (epoche++ % 16 == 0) g = Gruppo::carica(g.serializza());  // and from storage now and then
        }
    }
    EXPECT_GT(casi, 0);
    return epoche;
}

}  // namespace

TEST(MlsWelcome, PassiveClientWelcomeVectors) { segui("mls/passive-client-welcome.json"); }
TEST(MlsWelcome, PassiveClientHandlingCommitVectors) { EXPECT_GT(segui("mls/passive-client-handling-commit.json"), 0); }
// The exact total notices epochs that go missing, which a check for more than zero would let
// through.
TEST(MlsWelcome, PassiveClientRandomVectors) { EXPECT_EQ(segui("mls/passive-client-random.json"), 200); }
