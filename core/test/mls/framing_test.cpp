// Message protection against the working group's vectors, and the refusals of framing.
#include <gtest/gtest.h>

#include <functional>

#include "cripto/encoding.h"
#include "mls/framing.h"
#include "vectors.h"

using namespace mls;

namespace {

// One entry of the vector table, decoded: the group context that signatures are bound to and the
// keys that both sides of a message need.
struct Vettore {
    GroupContext contesto;
    Bytes signature_priv, signature_pub, encryption_secret, sender_data_secret, membership_key;
};

// Fills only the context fields that the table gives; the others keep the defaults of
// GroupContext.
Vettore vettore(const vectors::json::value& c) {
    Vettore v;
    v.contesto.group_id = vectors::hex(c, "group_id");
    v.contesto.epoch = vectors::number(c, "epoch");
    v.contesto.tree_hash = vectors::hex(c, "tree_hash");
    v.contesto.confirmed_transcript_hash = vectors::hex(c, "confirmed_transcript_hash");
    v.signature_priv = vectors::hex(c, "signature_priv");
    v.signature_pub = vectors::hex(c, "signature_pub");
    v.encryption_secret = vectors::hex(c, "encryption_secret");
    v.sender_data_secret = vectors::hex(c, "sender_data_secret");
    v.membership_key = vectors::hex(c, "membership_key");
    return v;
}

// Content from leaf 1, signed, as the vectors' sender.
AuthenticatedContent contenuto(const Vettore& v, FormatoMessaggio formato,
                               std::variant<Bytes, Proposal, Commit> corpo) {
    AuthenticatedContent a;
    a.wire_format = formato;
    a.content.group_id = v.contesto.group_id;
    a.content.epoch = v.contesto.epoch;
    // The trees in these tests have two leaves, so 1 is the last valid index. Opening a private
    // message derives its keys from this leaf.
    a.content.sender = {TipoMittente::member, 1};
    a.content.contenuto = std::move(corpo);
    // Signed only after group, epoch, sender and body are in place, since the signature covers
    // them all. A field of the content changed later no longer verifies.
    a.auth.signature = firma_contenuto(v.signature_priv, formato, a.content, v.contesto);
    // A commit has to carry a confirmation tag, but the checks here do not compare its value, so a
    // fixed filler will do. The signature does not cover the tag, which is why it can be set
    // afterwards.
    if (a.content.content_type() == TipoContenuto::commit) a.auth.confirmation_tag = Bytes(32, 0x5a);
    return a;
}

}  // namespace

// Each body is tried in two directions: the message from the vectors must open, and one protected
// here must open again with the same keys. Both results go through the same checks in atteso.
TEST(MlsFraming, MessageProtectionVectors) {
    auto table = vectors::load("mls/message-protection.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        ++checked;
        Vettore v = vettore(c);
        Bytes proposal = vectors::hex(c, "proposal"), commit = vectors::hex(c, "commit");
        // Proposal and commit are decoded for sending, while their original bytes stay in the
        // variables above, so that an opened message can be re-encoded and compared byte for byte.
        std::vector<std::pair<std::string, std::variant<Bytes, Proposal, Commit>>> casi = {
            {"proposal", decodifica<Proposal>(proposal)},
            {"commit", decodifica<Commit>(commit)},
            {"application", vectors::hex(c, "application")},
        };
        for (auto& caso : casi) {
            const std::string& nome = caso.first;  // not a structured binding: lambdas below capture it
            const auto& corpo = caso.second;
            SCOPED_TRACE(nome);
            // Checks an opened message: same kind of body, same content, and a signature that
            // verifies with the vector's public key. That key fits both the vectors' messages and
            // those signed here with signature_priv.
            auto atteso = [&](const AuthenticatedContent& a) {
                EXPECT_EQ(a.content.contenuto.index(), corpo.index());
                if (nome == "proposal") EXPECT_EQ(codifica(std::get<Proposal>(a.content.contenuto)), proposal);
                if (nome == "commit") EXPECT_EQ(codifica(std::get<Commit>(a.content.contenuto)), commit);
                if (nome == "application") EXPECT_EQ(std::get<Bytes>(a.content.contenuto), std::get<Bytes>(corpo));
                EXPECT_TRUE(firma_valida(v.signature_pub, a, v.contesto));
            };
            // MLS allows application data only in encrypted messages, so that body has no public
            // vector and must be refused by proteggi_pubblico.
            if (nome != "application") {
                auto pub = decodifica<MLSMessage>(vectors::hex(c, nome + "_pub"));
                atteso(apri_pubblico(std::get<PublicMessage>(pub.corpo), v.membership_key, v.contesto));
                auto mine = proteggi_pubblico(contenuto(v, FormatoMessaggio::public_message, corpo), v.membership_key,
                                              v.contesto);
                atteso(apri_pubblico(mine, v.membership_key, v.contesto));
            } else {
                EXPECT_THROW(proteggi_pubblico(contenuto(v, FormatoMessaggio::public_message, corpo),
                                               v.membership_key, v.contesto),
                             ErroreFraming);
            }
            // A new tree for each body, because opening a message uses up its key and moves the
            // ratchet on.
            SecretTree segreti(v.encryption_secret, 2);
            auto priv = decodifica<MLSMessage>(vectors::hex(c, nome + "_priv"));
            atteso(apri_privato(std::get<PrivateMessage>(priv.corpo), segreti, v.sender_data_secret));

            // Sender and receiver each start from the same secret but keep their own ratchet
            // state, as two members would. Sharing one tree would let the sender's step consume
            // the key the receiver needs.
            SecretTree mittente(v.encryption_secret, 2), destinatario(v.encryption_secret, 2);
            auto mio = proteggi_privato(contenuto(v, FormatoMessaggio::private_message, corpo), mittente,
                                        v.sender_data_secret, 256);
            // Encoding and decoding in between puts the wire format under test too.
            atteso(apri_privato(decodifica<PrivateMessage>(codifica(mio)), destinatario, v.sender_data_secret));
        }
    }
    EXPECT_GT(checked, 0);
}

// Starts from one valid message and damages it in a single place at a time, then covers replay,
// the membership tag and the signature.
TEST(MlsFraming, TamperedMessagesAreRefused) {
    auto table = vectors::load("mls/message-protection.json");
    Vettore v = vettore(table.as_array()[0]);
    auto a = contenuto(v, FormatoMessaggio::private_message, cripto::to_bytes("ciao"));
    SecretTree mittente(v.encryption_secret, 2);
    PrivateMessage m = proteggi_privato(a, mittente, v.sender_data_secret, 256);
    // One padded block gives 256 + 16 = 272 bytes and two give 528; both leave 16.
    EXPECT_EQ(m.ciphertext.size() % 256, 16u);  // padded to the block, plus the tag
    // Each call builds its own tree, so a refusal can't come from a key that an earlier call used.
    auto apri = [&](const PrivateMessage& x) {
        SecretTree t(v.encryption_secret, 2);
        return apri_privato(x, t, v.sender_data_secret);
    };
    // The untouched message opens, which ties the failures below to the change made.
    EXPECT_EQ(std::get<Bytes>(apri(m).content.contenuto), cripto::to_bytes("ciao"));
    // The first two changes hit encrypted data. The others alter fields that travel in the clear
    // but are authenticated along with the ciphertext.
    for (auto guasta : std::vector<std::function<void(PrivateMessage&)>>{
             [](PrivateMessage& x) { x.ciphertext[3] ^= 1; },
             [](PrivateMessage& x) { x.encrypted_sender_data[0] ^= 1; },
             [](PrivateMessage& x) { x.epoch += 1; },
             [](PrivateMessage& x) { x.authenticated_data.push_back(1); },
             [](PrivateMessage& x) { x.content_type = TipoContenuto::proposal; },
             [](PrivateMessage& x) { x.group_id.back() ^= 1; },
         }) {
        // Works on a copy, so the changes do not add up.
        PrivateMessage x = m;
        guasta(x);
        // The exception type is left open, since the changes can be caught at different stages.
        EXPECT_ANY_THROW(apri(x));
    }
    // The same generation twice: the key was used and erased.
    SecretTree t(v.encryption_secret, 2);
    // This first opening must succeed; an exception here would fail the test.
    apri_privato(m, t, v.sender_data_secret);
    EXPECT_THROW(apri_privato(m, t, v.sender_data_secret), ErroreRatchet);
    // A public message with a wrong membership tag.
    auto p = contenuto(v, FormatoMessaggio::public_message, Proposal{Remove{0}});
    PublicMessage pub = proteggi_pubblico(p, v.membership_key, v.contesto);
    // Content and signature stay valid, so only the membership check can refuse the message.
    pub.membership_tag[0] ^= 1;
    EXPECT_THROW(apri_pubblico(pub, v.membership_key, v.contesto), ErroreFraming);
    // A signature over other content does not verify.
    auto altro = p;
    // The copy keeps the signature made for the earlier epoch, while verification runs over the
    // changed content.
    altro.content.epoch += 1;
    EXPECT_FALSE(firma_valida(v.signature_pub, altro, v.contesto));
}
