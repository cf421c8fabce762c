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
        altro.init_key.back() ^= 1;
        EXPECT_THROW(apri_welcome(welcome, altro, init_priv), ErroreWelcome);
        Welcome guasto = welcome;
        guasto.encrypted_group_info.back() ^= 1;
        EXPECT_THROW(apri_welcome(guasto, kp, init_priv), ErroreWelcome);
        Bytes other_priv = init_priv;
        other_priv[1] ^= 1;  // (the low bits of the first byte are clamped away by X25519)
        EXPECT_THROW(apri_welcome(welcome, kp, other_priv), ErroreWelcome);
        GroupInfo falsa = aperto.info;
        falsa.signer += 1;
        EXPECT_FALSE(firma_group_info_valida(falsa, vectors::hex(c, "signer_pub")));
    }
    EXPECT_GT(checked, 0);
}

TEST(MlsWelcome, PassiveClientWelcomeVectors) {
    auto table = vectors::load("mls/passive-client-welcome.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        SCOPED_TRACE(checked++);
        KeyPackagePrivato mio;
        mio.kp = std::get<KeyPackage>(decodifica<MLSMessage>(vectors::hex(c, "key_package")).corpo);
        mio.init_priv = vectors::hex(c, "init_priv");
        mio.encryption_priv = vectors::hex(c, "encryption_priv");
        OpzioniIngresso opzioni;
        if (!c.as_object().at("ratchet_tree").is_null()) {
            Bytes data = vectors::hex(c, "ratchet_tree");
            Reader r(data);
            opzioni.albero = leggi_albero(r);
        }
        for (const auto& p : c.as_object().at("external_psks").as_array())
            opzioni.psk_esterne[vectors::hex(p, "psk_id")] = vectors::hex(p, "psk");
        auto welcome = std::get<Welcome>(decodifica<MLSMessage>(vectors::hex(c, "welcome")).corpo);
        Gruppo g = Gruppo::entra(welcome, mio, vectors::hex(c, "signature_priv"), 0, {}, opzioni);
        EXPECT_EQ(cripto::to_hex(g.epoch_authenticator()), vectors::text(c, "initial_epoch_authenticator"));
        EXPECT_TRUE(c.as_object().at("epochs").as_array().empty());
    }
    EXPECT_GT(checked, 0);
}
