// Working-group vectors for tree math, the secret tree and the key schedule (suite 1).
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "mls/key_schedule.h"
#include "mls/psk.h"
#include "mls/secret_tree.h"
#include "mls/trascrizione.h"
#include "mls/tree_math.h"
#include "vectors.h"

using namespace mls;
using cripto::to_hex;

namespace {

// JSON null means the node has no such relative, as with a leaf's children or the root's parent.
// It becomes an empty optional, so the result compares directly with what the tree functions
// return.
std::optional<std::uint32_t> opzionale(const vectors::json::value& v) {
    if (v.is_null()) return std::nullopt;
    return static_cast<std::uint32_t>(v.to_number<std::uint64_t>());
}

// Trailing bytes throw here, so the round trip in the key schedule test also shows that the
// decoder consumed the whole context.
GroupContext decodifica_contesto(const Bytes& data) {
    Reader r(data);
    GroupContext out = GroupContext::leggi(r);
    r.expect_end();
    return out;
}

}  // namespace

TEST(MlsTreeMath, WorkingGroupVectors) {
    auto table = vectors::load("mls/tree-math.json");
    for (const auto& c : table.as_array()) {
        auto foglie = static_cast<std::uint32_t>(vectors::number(c, "n_leaves"));
        SCOPED_TRACE(foglie);
        // This one is an ASSERT because the loop below uses numero_nodi to index the vector's
        // arrays, and too large a count would read past their end. A tree of n leaves has 2n - 1
        // nodes, so 4 leaves give 7.
        ASSERT_EQ(numero_nodi(foglie), vectors::number(c, "n_nodes"));
        EXPECT_EQ(radice(foglie), vectors::number(c, "root"));
        const auto& o = c.as_object();
        for (std::uint32_t i = 0; i < numero_nodi(foglie); ++i) {
            // Leaves sit at even indexes and inner nodes at odd ones, so the children follow from
            // the index alone. Parent and sibling also need the leaf count, because it decides
            // which node is the root and so has neither.
            EXPECT_EQ(sinistro(i), opzionale(o.at("left").as_array()[i])) << i;
            EXPECT_EQ(destro(i), opzionale(o.at("right").as_array()[i])) << i;
            EXPECT_EQ(genitore(i, foglie), opzionale(o.at("parent").as_array()[i])) << i;
            EXPECT_EQ(fratello(i, foglie), opzionale(o.at("sibling").as_array()[i])) << i;
        }
    }
}

TEST(MlsSecretTree, WorkingGroupVectors) {
    auto table = vectors::load("mls/secret-tree.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        // Cases for other cipher suites are skipped, so the counter checked at the end is what
        // fails the test if the filter ever lets nothing through.
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        ++checked;
        const auto& sender = c.as_object().at("sender_data");
        Bytes ciphertext = vectors::hex(sender, "ciphertext");
        // Key and nonce depend on the ciphertext as well as on the secret, so both calls must get
        // the same ciphertext that the header protects.
        EXPECT_EQ(to_hex(chiave_dati_mittente(vectors::hex(sender, "sender_data_secret"), ciphertext)),
                  vectors::text(sender, "key"));
        EXPECT_EQ(to_hex(nonce_dati_mittente(vectors::hex(sender, "sender_data_secret"), ciphertext)),
                  vectors::text(sender, "nonce"));

        const auto& leaves = c.as_object().at("leaves").as_array();
        // The tree is sized by the number of leaf entries. In the limits, the first number is how
        // many skipped generations stay available and the second how far ahead a request may jump,
        // which has to cover the gaps between the listed generations.
        SecretTree tree(vectors::hex(c, "encryption_secret"), static_cast<std::uint32_t>(leaves.size()),
                        {20, 1000});
        for (std::uint32_t i = 0; i < leaves.size(); ++i)
            for (const auto& g : leaves[i].as_array()) {
                auto generazione = static_cast<std::uint32_t>(vectors::number(g, "generation"));
                // Each leaf has separate handshake and application ratchets, so the same
                // generation number is asked of both. Each key is fetched once and kept in a
                // local, because a second request for a used generation throws.
                auto hs = tree.per_generazione(i, TipoChiave::handshake, generazione);
                auto app = tree.per_generazione(i, TipoChiave::applicazione, generazione);
                EXPECT_EQ(to_hex(hs.chiave), vectors::text(g, "handshake_key"));
                EXPECT_EQ(to_hex(hs.nonce), vectors::text(g, "handshake_nonce"));
                EXPECT_EQ(to_hex(app.chiave), vectors::text(g, "application_key"));
                EXPECT_EQ(to_hex(app.nonce), vectors::text(g, "application_nonce"));
            }
    }
    EXPECT_GT(checked, 0);
}

TEST(MlsSecretTree, KeysAreUsedOnceWithinTheLimitsAndSurviveStorage) {
    // Both trees start from the same secret and so derive the same keys. The receiver gets tight
    // limits, 2 skipped generations kept and at most 10 ahead, to make both edges easy to reach.
    SecretTree sender(Bytes(32, 9), 4), receiver(Bytes(32, 9), 4, {2, 10});
    std::vector<ChiaveNonce> sent;
    // The sender hands out generations in order from 0, so sent[i] holds the key and nonce of
    // generation i, up to 14.
    for (int i = 0; i < 15; ++i) sent.push_back(sender.prossima(3, TipoChiave::applicazione));
    // A first request for generation 3 makes the receiver step over 0, 1 and 2 on the way.
    EXPECT_EQ(receiver.per_generazione(3, TipoChiave::applicazione, 3).chiave, sent[3].chiave);
    // Skipped generations 1 and 2 stay (tolerance 2), 0 is dropped as the oldest.
    EXPECT_THROW(receiver.per_generazione(3, TipoChiave::applicazione, 0), ErroreRatchet);
    EXPECT_THROW(receiver.per_generazione(3, TipoChiave::applicazione, 3), ErroreRatchet);  // used

    // The skipped keys must be stored with the tree. The ratchet only runs forward, so after
    // passing generation 3 it could not derive 1 and 2 again.
    Writer w;
    receiver.scrivi(w);
    Reader r(w.bytes());
    SecretTree reloaded = SecretTree::leggi(r);
    EXPECT_EQ(reloaded.per_generazione(3, TipoChiave::applicazione, 1).nonce, sent[1].nonce);
    EXPECT_EQ(reloaded.per_generazione(3, TipoChiave::applicazione, 2).chiave, sent[2].chiave);
    // The next generation is 4, so 15 is 11 ahead and refused, while 14 is exactly 10 ahead and
    // accepted. The refusal must leave the ratchet where it was, or the request for 14 that
    // follows would fail.
    EXPECT_THROW(reloaded.per_generazione(3, TipoChiave::applicazione, 15), ErroreRatchet);  // 11 ahead
    EXPECT_EQ(reloaded.per_generazione(3, TipoChiave::applicazione, 14).chiave, sent[14].chiave);
    EXPECT_THROW(reloaded.per_generazione(4, TipoChiave::applicazione, 0), ErroreRatchet);  // no such leaf
    // The other content type and other leaves are independent.
    EXPECT_EQ(reloaded.per_generazione(0, TipoChiave::handshake, 0).generazione, 0u);
}

TEST(MlsKeySchedule, WorkingGroupVectors) {
    auto table = vectors::load("mls/key-schedule.json");
    std::uint64_t epochs_checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        // Only the first epoch takes its init secret from the file. Later ones use the value
        // derived by the epoch before, so the epochs must run in the listed order and an error in
        // one carries into the next.
        Bytes init = vectors::hex(c, "initial_init_secret");
        std::uint64_t epoch = 0;
        for (const auto& e : c.as_object().at("epochs").as_array()) {
            SCOPED_TRACE(epoch);
            GroupContext contesto;
            contesto.group_id = vectors::hex(c, "group_id");
            contesto.epoch = epoch++;
            contesto.tree_hash = vectors::hex(e, "tree_hash");
            contesto.confirmed_transcript_hash = vectors::hex(e, "confirmed_transcript_hash");
            // The encoded context is an input to the key schedule, so it is compared first: a
            // wrong encoding shows up here by itself and not only as a mismatch in the secrets
            // below.
            EXPECT_EQ(to_hex(contesto.serializza()), vectors::text(e, "group_context"));
            EXPECT_EQ(decodifica_contesto(contesto.serializza()).serializza(), contesto.serializza());

            SegretiEpoca s = programma_chiavi(init, vectors::hex(e, "commit_secret"), vectors::hex(e, "psk_secret"),
                                             contesto);
            // Pairs each JSON field name with a pointer to the derived secret. The name serves
            // both as lookup key and as failure label, so a new secret needs just one more entry
            // here.
            for (auto [name, value] : std::initializer_list<std::pair<const char*, const Bytes*>>{
                     {"joiner_secret", &s.joiner_secret},       {"welcome_secret", &s.welcome_secret},
                     {"init_secret", &s.init_secret},           {"sender_data_secret", &s.sender_data_secret},
                     {"encryption_secret", &s.encryption_secret}, {"exporter_secret", &s.exporter_secret},
                     {"epoch_authenticator", &s.epoch_authenticator}, {"external_secret", &s.external_secret},
                     {"confirmation_key", &s.confirmation_key}, {"membership_key", &s.membership_key},
                     {"resumption_psk", &s.resumption_psk}})
                EXPECT_EQ(to_hex(*value), vectors::text(e, name)) << name;
            EXPECT_EQ(to_hex(s.external_pub()), vectors::text(e, "external_pub"));
            const auto& x = e.as_object().at("exporter");
            // The exporter takes label, context and length from the vector. The length is narrowed
            // to 16 bits, the width MLS uses for it in the key derivation input.
            EXPECT_EQ(to_hex(s.esporta(vectors::text(x, "label"), vectors::hex(x, "context"),
                                      static_cast<std::uint16_t>(vectors::number(x, "length")))),
                      vectors::text(x, "secret"));
            // Hands this epoch's init secret to the next one, which chains the epochs together.
            init = s.init_secret;
            ++epochs_checked;
        }
    }
    EXPECT_GT(epochs_checked, 0u);
}

TEST(MlsCodec, VarintsAreMinimalAndBounded) {
    // The values sit on both sides of each change in width: 63 is the last that fits one byte, 64
    // the first that needs two, 16383 the last for two, 16384 the first for four, and 2^30 - 1 the
    // largest that can be written.
    for (std::size_t v : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{16383},
                          std::size_t{16384}, (std::size_t{1} << 30) - 1}) {
        Writer w;
        w.varint(v);
        Reader r(w.bytes());
        EXPECT_EQ(r.varint(), v);
        r.expect_end();
    }
    // The top two bits of the first byte give the width. 4000 and 403f spend two bytes on 0 and
    // 63, and 80003fff spends four on 16383, so they are not minimal. A first byte of c0 uses the
    // prefix MLS does not allow, and 41 and 800000 end before the width they announce.
    for (const char* bad : {"4000", "403f", "80003fff", "c0", "c000000000000000", "41", "800000"}) {
        Bytes data = cripto::from_hex(bad);
        Reader r(data);
        EXPECT_THROW(r.varint(), ErroreCodifica) << bad;
    }
    // The prefix announces 5 bytes but only 2 follow, so reading the vector must fail instead of
    // returning a short one.
    Bytes truncated = cripto::from_hex("05aabb");
    Reader r(truncated);
    EXPECT_THROW(r.vector(), ErroreCodifica);
}

TEST(MlsTranscript, WorkingGroupVectors) {
    auto table = vectors::load("mls/transcript-hashes.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        ++checked;
        auto content = decodifica<AuthenticatedContent>(vectors::hex(c, "authenticated_content"));
        // The transcript hashes advance only on commits, so a vector holding another content type
        // would make the rest of the case meaningless.
        ASSERT_EQ(content.content.content_type(), TipoContenuto::commit);
        // The new confirmed hash covers the old interim hash and the commit, and the new interim
        // hash then adds the confirmation tag. Both are compared, since the interim one is the
        // input for the next commit.
        Trascrizioni after = aggiorna_trascrizioni(vectors::hex(c, "interim_transcript_hash_before"), content);
        EXPECT_EQ(to_hex(after.confermata), vectors::text(c, "confirmed_transcript_hash_after"));
        EXPECT_EQ(to_hex(after.provvisoria), vectors::text(c, "interim_transcript_hash_after"));
        // The tag is a MAC over the new confirmed hash, so recomputing it and matching the tag
        // inside the message ties hash, key and decoded commit together.
        EXPECT_EQ(tag_conferma(vectors::hex(c, "confirmation_key"), after.confermata), content.auth.confirmation_tag);
    }
    EXPECT_GT(checked, 0);
}

TEST(MlsKeySchedule, PskSecretVectors) {
    auto table = vectors::load("mls/psk_secret.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        ++checked;
        std::vector<PskNota> psks;
        for (const auto& p : c.as_object().at("psks").as_array()) {
            // Only the id and nonce are set. The other parts of the identifier keep their defaults
            // and still enter the derivation, so changing those defaults would break this match.
            PreSharedKeyID id;
            id.psk_id = vectors::hex(p, "psk_id");
            id.psk_nonce = vectors::hex(p, "psk_nonce");
            psks.push_back({id, vectors::hex(p, "psk")});
        }
        // The PSKs are chained one after another together with their position and count, so the
        // list must keep the order of the file.
        EXPECT_EQ(to_hex(psk_secret(psks)), vectors::text(c, "psk_secret"));
    }
    EXPECT_GT(checked, 0);
}

TEST(MlsCodec, DeserializationVectors) {
    auto table = vectors::load("mls/deserialization.json");
    for (const auto& c : table.as_array()) {
        Bytes header = vectors::hex(c, "vlbytes_header");
        Reader r(header);
        // The length header does not depend on a cipher suite, so no case is filtered out. Reading
        // and writing are both checked, and the written bytes must equal the header, which also
        // requires the shortest form.
        EXPECT_EQ(r.varint(), vectors::number(c, "length"));
        r.expect_end();
        Writer w;
        w.varint(static_cast<std::size_t>(vectors::number(c, "length")));
        EXPECT_EQ(w.bytes(), header);
    }
}
