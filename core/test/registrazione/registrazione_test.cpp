// Phone numbers, the proof of work, identity strings and what the queue may carry.
#include <gtest/gtest.h>

#include "account/numero.h"
#include "account/registrazione.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "mls/key_package.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/identita_mls.h"

namespace {

// The table shows the rules: a number without a prefix gets +39, a leading 00 counts as a plus,
// and spaces, punctuation and letters are dropped. After the plus there must be 7 to 15 digits,
// the first not zero, and a second plus is refused. So 1234 fails because +391234 has only 6
// digits.
TEST(Numero, Normalizzazione) {
    struct Caso {
        const char* testo;
        const char* atteso;  // nullptr: refused
    } casi[] = {
        {"333 123 4567", "+393331234567"},   {"0039 333 1234567", "+393331234567"},
        {"+39 (333) 123-45.67", "+393331234567"}, {"+44 20 7946 0958", "+442079460958"},
        {"333abc1234567", "+393331234567"},  {"1234", nullptr},
        {"+1234567", "+1234567"},            {"+123456", nullptr},
        {"+123456789012345", "+123456789012345"}, {"+1234567890123456", nullptr},
        {"+0123456789", nullptr},            {"0123456789", "+390123456789"},
        {"", nullptr},                       {"+39+333", nullptr},
    };
    for (const auto& c : casi) {
        auto n = normalizza_numero(c.testo);
        if (c.atteso) {
            // An ASSERT, because the next line dereferences the result.
            ASSERT_TRUE(n) << c.testo;
            EXPECT_EQ(*n, c.atteso) << c.testo;
        } else {
            EXPECT_FALSE(n) << c.testo << " -> " << n.value_or("");
        }
    }
}

// Counts the zero bits before the first one bit, most significant bit first. The bytes 00 1f give
// 8 + 3 = 11, and a digest of zeros alone gives its full length in bits.
unsigned zeri(const cripto::Bytes& d) {
    unsigned n = 0;
    for (auto b : d) {
        for (int i = 7; i >= 0; --i) {
            if (b >> i & 1) return n;
            ++n;
        }
    }
    return n;
}

TEST(ProvaDiLavoro, IlPiuPiccoloNonceSufficiente) {
    // The difficulties cover no work at all, a single bit, exactly one byte, and one that ends
    // inside the second byte.
    for (std::uint32_t bit : {0u, 1u, 8u, 12u}) {
        const auto n = registrazione::prova_lavoro("abc", bit);
        // The hashed text is the challenge, a colon and the nonce in decimal, for example abc:0.
        // It is rebuilt here independently of the code under test.
        auto digest = [](std::uint64_t k) { return cripto::sha256(cripto::as_bytes("abc:" + std::to_string(k))); };
        EXPECT_GE(zeri(digest(n)), bit) << bit;
        // Trying each smaller nonce proves that the result is the first that suffices, not just
        // one that does. For 0 bits the nonce is 0 and the loop does not run.
        for (std::uint64_t k = 0; k < n; ++k) ASSERT_LT(zeri(digest(k)), bit) << bit << " " << k;
    }
    EXPECT_EQ(registrazione::prova_lavoro("qualsiasi", 0), 0u);
}

// Two separate key pairs: the account key signs the certificate, and the MLS key is the one being
// certified for this device.
struct Dispositivo {
    cripto::KeyPair account = cripto::ed25519_generate();
    cripto::KeyPair mls = cripto::ed25519_generate();
};

// Builds the four-field identity of account, device, account key and signature. The device id that
// is signed and the one that is written are separate arguments, so a test can make a certificate
// that does not match its text.
std::string quattro_campi(const Dispositivo& d, const std::string& account, const std::string& id_firmato,
                          const std::string& id_scritto) {
    auto firma = cripto::ed25519_sign(d.account.private_key,
                                      identita::messaggio_certificato(account, id_firmato, d.mls.public_key));
    return account + "|" + id_scritto + "|" + cripto::to_hex(d.account.public_key) + "|" + cripto::to_hex(firma);
}

TEST(Identita, LetturaDelleCredenziali) {
    Dispositivo d;
    const std::string acc = "0123456789abcdef";
    const std::string disp = "00112233445566ff";
    // The MLS key stays the same for each text, standing for the signature key of the leaf that
    // carries the credential. The certificate has to cover exactly this key.
    auto leggi = [&](const std::string& testo) {
        mls::Credential c;
        c.identity = cripto::to_bytes(testo);
        return identita::leggi_membro(c, d.mls.public_key);
    };

    // An identity of one field is the main device: its device name is a dash and its MLS key
    // doubles as the account key, so no certificate is needed.
    auto principale = leggi(acc);
    ASSERT_TRUE(principale);
    EXPECT_EQ(principale->dispositivo, "-");
    EXPECT_EQ(principale->chiave_account, d.mls.public_key);

    auto collegato = leggi(quattro_campi(d, acc, disp, disp));
    ASSERT_TRUE(collegato);
    EXPECT_EQ(collegato->account, acc);
    EXPECT_EQ(collegato->dispositivo, disp);
    EXPECT_EQ(collegato->chiave_account, d.account.public_key);

    // In the second entry the replacement covers the five letters of the signed account name, so
    // the text names acc while the signature still covers the old name. The entries with the
    // uppercase device id and with a?b carry correctly signed certificates, so it is their format
    // alone that gets them refused.
    const std::string rifiutate[] = {
        quattro_campi(d, acc, "ffffffffffffffff", disp),  // certificate for another device
        quattro_campi(d, "altro", disp, disp).replace(0, 5, acc),  // certificate for another account
        quattro_campi(d, acc, "00112233445566FF", "00112233445566FF"),  // device id not lowercase hex
        acc + "|" + disp,
        acc + "|" + disp + "|zz|zz",
        "",
        "a|b|c|d|e",
        std::string("\xff\xfe"),
        "../v1/io",                             // an account id that would change a path
        quattro_campi(d, "a?b", disp, disp),
        std::string(65, 'a'),
    };
    for (const auto& t : rifiutate) EXPECT_FALSE(leggi(t)) << t;
}

TEST(Identita, CredenzialeDelDispositivo) {
    archivio::StatoNucleo st;
    // Without an account id there is no identity to build, so the call throws instead of returning
    // an empty credential.
    EXPECT_THROW(identita::credenziale(st), ErroreChiamata);
    st.id = "0123456789abcdef";
    EXPECT_EQ(identita::credenziale(st).identity, cripto::to_bytes("0123456789abcdef"));
    Dispositivo d;
    // With a device id, account key and certificate in the state, the credential takes the
    // four-field form. Reading it back through leggi_membro checks that the writing and reading
    // sides agree on it.
    st.dispositivo = "00112233445566ff";
    st.chiave_account = d.account.public_key;
    st.certificato = cripto::to_hex(cripto::ed25519_sign(
        d.account.private_key, identita::messaggio_certificato(*st.id, *st.dispositivo, d.mls.public_key)));
    auto letto = identita::leggi_membro(identita::credenziale(st), d.mls.public_key);
    ASSERT_TRUE(letto);
    EXPECT_EQ(letto->dispositivo, "00112233445566ff");
}

TEST(Coda, SoloMessaggiCifratiEWelcome) {
    mls::Credential c;
    c.identity = cripto::to_bytes("0123456789abcdef");
    auto seme = cripto::ed25519_generate().private_key;
    // The widest possible validity window keeps the key packages valid at the time 1000 used for
    // the commit, whatever the real clock says.
    auto kp = mls::crea_key_package(c, seme, {0, ~0ull});
    mls::MLSMessage come_kp{kp.kp};
    // A key package is a well-formed MLS message and is still refused, so the filter looks at the
    // kind of message. Bytes that are not MLS give false and not an exception.
    EXPECT_FALSE(gruppi_mls::messaggio_ammesso(mls::codifica(come_kp)));
    EXPECT_FALSE(gruppi_mls::messaggio_ammesso(cripto::to_bytes("non mls")));

    auto gruppo = mls::Gruppo::crea(gruppi_mls::nuovo_id('D', cripto::system_random()), c, seme, gruppi_mls::profilo());
    mls::Credential c2;
    c2.identity = cripto::to_bytes("fedcba9876543210");
    auto kp2 = mls::crea_key_package(c2, cripto::ed25519_generate().private_key, {0, ~0ull});
    // Adding a member produces both a commit for the group and a Welcome for the newcomer, the two
    // kinds of message the queue has to accept.
    auto creato = gruppo.crea_commit({kp2.kp}, {}, 1000);
    ASSERT_TRUE(creato.welcome);
    EXPECT_TRUE(gruppi_mls::messaggio_ammesso(mls::codifica(creato.commit)));
    EXPECT_TRUE(gruppi_mls::messaggio_ammesso(mls::codifica(*creato.welcome)));
    // The group id is the one-byte prefix passed to nuovo_id followed by 16 more bytes.
    EXPECT_EQ(gruppo.group_id().size(), 17u);
    EXPECT_EQ(gruppo.group_id()[0], 'D');
}

}  // namespace
