// TreeKEM against the working group's vectors: merging and decrypting their update
// paths, then paths of our own making read by every other member.
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "mls/key_schedule.h"
#include "mls/treekem.h"
#include "vectors.h"

using namespace mls;
using cripto::to_hex;

namespace {

// What one member holds: the private keys of the tree nodes it knows, by node index, and its
// signing key. The signing key is needed only when that member sends a path of its own.
struct Privato {
    ChiaviNodi chiavi;
    Bytes firma;
};

}  // namespace

TEST(MlsTreeKem, WorkingGroupVectors) {
    auto table = vectors::load("mls/treekem.json");
    int paths = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        Bytes group_id = vectors::hex(c, "group_id");
        // The starting tree stays const and is copied for each path, so no update path sees the
        // changes of another.
        const Albero albero = Albero::da_byte(vectors::hex(c, "ratchet_tree"));
        // The context contains the tree's hash, so it is built from whichever tree is passed in.
        // It also serves as a callback for crea_percorso, whose new tree does not exist until that
        // call has generated the path's keys.
        auto contesto = [&](const Albero& a) {
            GroupContext g;
            g.group_id = group_id;
            g.epoch = vectors::number(c, "epoch");
            g.tree_hash = a.hash_albero();
            g.confirmed_transcript_hash = vectors::hex(c, "confirmed_transcript_hash");
            return g.serializza();
        };

        std::map<LeafIndex, Privato> membri;
        for (const auto& l : c.as_object().at("leaves_private").as_array()) {
            auto indice = static_cast<LeafIndex>(vectors::number(l, "index"));
            // A member starts with the key of its own leaf, stored under the leaf's node index and
            // not its leaf index; leaf 3, for example, is node 6.
            Privato m{{{nodo_di_foglia(indice), vectors::hex(l, "encryption_priv")}}, vectors::hex(l, "signature_priv")};
            for (const auto& ps : l.as_object().at("path_secrets").as_array()) {
                auto node = static_cast<NodeIndex>(vectors::number(ps, "node"));
                // Each path secret the member knows gives a key pair for one inner node. The
                // public half must match the tree before the private half is stored, otherwise a
                // later decryption failure would be hard to trace.
                auto keys = chiavi_nodo(vectors::hex(ps, "path_secret"));
                EXPECT_EQ(keys.public_key, albero.chiave_pubblica(node));  // consistent with the tree
                m.chiavi[node] = keys.private_key;
            }
            membri[indice] = std::move(m);
        }

        for (const auto& u : c.as_object().at("update_paths").as_array()) {
            SCOPED_TRACE(paths++);
            auto mittente = static_cast<LeafIndex>(vectors::number(u, "sender"));
            auto percorso = decodifica<UpdatePath>(vectors::hex(u, "update_path"));
            Albero dopo = albero;
            // Merging comes before building the context, because the path secrets are encrypted
            // under the context of the tree as it stands after the update.
            fondi_percorso(dopo, mittente, percorso, group_id);
            EXPECT_EQ(to_hex(dopo.hash_albero()), vectors::text(u, "tree_hash_after"));
            EXPECT_TRUE(dopo.hash_genitori_validi());
            Bytes ctx = contesto(dopo);
            const auto& attesi = u.as_object().at("path_secrets").as_array();
            for (const auto& [j, membro] : membri) {
                // The sender has no ciphertext addressed to itself and a blank leaf has no member
                // to read one. Skipping them also keeps the lookup in attesi, which is indexed by
                // leaf, to entries that hold a string.
                if (j == mittente || !albero.foglia(j)) continue;
                auto aperto = apri_percorso(dopo, mittente, j, percorso, membro.chiavi, {}, ctx);
                // The path secret depends on where the receiver's branch meets the sender's, so it
                // is compared per leaf, while the commit secret must be the same for everyone.
                EXPECT_EQ(to_hex(aperto.path_secret), attesi[j].as_string()) << j;
                EXPECT_EQ(to_hex(aperto.commit_secret), vectors::text(u, "commit_secret")) << j;
            }

            // A path of our own from the same sender, read by everyone else.
            Albero nostro = albero;
            // Starts again from the original tree, which the call updates in place. The new keys
            // are random, so there are no expected values: the test is that each receiver reaches
            // the same tree hash and commit secret.
            auto creato = crea_percorso(nostro, mittente, *albero.foglia(mittente), membri.at(mittente).firma, group_id,
                                        {}, contesto);
            EXPECT_TRUE(nostro.hash_genitori_validi());
            for (const auto& [j, membro] : membri) {
                if (j == mittente || !albero.foglia(j)) continue;
                // Each receiver merges the path into its own copy of the old tree and builds the
                // context from that, so sender and receiver share nothing but the path itself.
                Albero ricevuto = albero;
                fondi_percorso(ricevuto, mittente, creato.percorso, group_id);
                EXPECT_EQ(ricevuto.hash_albero(), nostro.hash_albero());
                auto aperto = apri_percorso(ricevuto, mittente, j, creato.percorso, membro.chiavi, {}, contesto(ricevuto));
                EXPECT_EQ(aperto.commit_secret, creato.commit_secret) << j;
            }
        }
    }
    EXPECT_GT(paths, 0);
}

TEST(MlsTreeKem, ForgedPathsAreRefused) {
    auto table = vectors::load("mls/treekem.json");
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        Bytes group_id = vectors::hex(c, "group_id");
        const Albero albero = Albero::da_byte(vectors::hex(c, "ratchet_tree"));
        const auto& u = c.as_object().at("update_paths").as_array()[0];
        auto mittente = static_cast<LeafIndex>(vectors::number(u, "sender"));
        auto percorso = decodifica<UpdatePath>(vectors::hex(u, "update_path"));
        // The changes below touch the last node of the path, and calling back() on an empty vector
        // is undefined. The first case with a usable path is enough, hence the break at the end.
        if (percorso.nodes.empty()) continue;
        // Takes the path by value and merges it into a fresh copy of the tree, so a failed attempt
        // leaves nothing behind for the next.
        auto prova = [&](UpdatePath p, LeafIndex da) {
            Albero a = albero;
            fondi_percorso(a, da, p, group_id);
        };
        UpdatePath chiave_cambiata = percorso;
        chiave_cambiata.nodes.back().encryption_key.back() ^= 1;  // parent hash no longer matches
        EXPECT_THROW(prova(chiave_cambiata, mittente), ErroreAlbero);
        // The number of nodes must fit the sender's place in the tree, so a path missing its top
        // node is refused.
        UpdatePath accorciato = percorso;
        accorciato.nodes.pop_back();
        EXPECT_THROW(prova(accorciato, mittente), ErroreAlbero);
        UpdatePath firma_rotta = percorso;
        firma_rotta.leaf_node.signature.back() ^= 1;
        EXPECT_THROW(prova(firma_rotta, mittente), ErroreAlbero);
        // Looks for an occupied leaf other than the sender's, starting from 0, or from 1 when the
        // sender is leaf 0. It relies on the tree having a second occupied leaf.
        LeafIndex altro = mittente == 0 ? 1 : 0;
        while (!albero.foglia(altro) || altro == mittente) ++altro;
        EXPECT_THROW(prova(percorso, altro), ErroreAlbero);  // the leaf was signed for its own position
        // The unchanged path must still merge, which shows that the refusals above come from the
        // changes and not from the setup.
        EXPECT_NO_THROW(prova(percorso, mittente));
        break;
    }
}
