// Ratchet-tree vectors: resolutions, tree hashes, parent hashes, leaf signatures.
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "mls/albero.h"
#include "vectors.h"

using namespace mls;

// Each tree is parsed from its bytes, then checked node by node against the expected resolutions
// and hashes, then as a whole, and finally written out again to compare with the input.
TEST(MlsAlbero, TreeValidationVectors) {
    auto table = vectors::load("mls/tree-validation.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        // The argument is evaluated once, so this both counts the case and labels its failures
        // with a zero-based index among the suite_1 cases.
        SCOPED_TRACE(checked++);
        Bytes data = vectors::hex(c, "tree");
        Albero albero = Albero::da_byte(data);
        const auto& risoluzioni = c.as_object().at("resolutions").as_array();
        const auto& hashes = c.as_object().at("tree_hashes").as_array();
        // A tree of n leaves has 2n - 1 nodes, for instance 7 for 4 leaves. The loop below takes
        // its range from hashes, so a mismatch must stop the test before nodes are looked up.
        ASSERT_EQ(hashes.size(), numero_nodi(albero.foglie()));
        for (NodeIndex i = 0; i < hashes.size(); ++i) {
            // Compared as a vector, so the order of the resolution counts as well as its members.
            std::vector<NodeIndex> attesa;
            for (const auto& n : risoluzioni[i].as_array()) attesa.push_back(static_cast<NodeIndex>(n.as_int64()));
            EXPECT_EQ(albero.risoluzione(i), attesa) << i;
            EXPECT_EQ(cripto::to_hex(albero.hash_albero(i)), hashes[i].as_string()) << i;
        }
        EXPECT_TRUE(albero.hash_genitori_validi());
        // The group id is needed because MLS leaf signatures made in an update or a commit also
        // cover it.
        EXPECT_TRUE(albero.firme_foglie_valide(vectors::hex(c, "group_id")));
        Writer w;
        scrivi_albero(w, albero.nodi_troncati());
        EXPECT_EQ(w.bytes(), data);  // the padding is not written back
    }
    // Without this, a table holding no suite_1 case would pass with nothing checked.
    EXPECT_GT(checked, 0);
}

// Alters one node at a time in a real tree and expects the matching check to fail, then offers
// da_nodi arrays that it must reject outright.
TEST(MlsAlbero, TamperingIsDetected) {
    auto table = vectors::load("mls/tree-validation.json");
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        Albero albero = Albero::da_byte(vectors::hex(c, "tree"));
        RatchetTree nodi = albero.nodi_troncati();
        // A changed parent key breaks the parent hashes; a changed leaf breaks its signature.
        for (NodeIndex i = 0; i < nodi.size(); ++i) {
            // Blank nodes have no key to alter.
            if (!nodi[i]) continue;
            // A fresh copy for each node, so every failure comes from a single changed bit.
            RatchetTree changed = nodi;
            if (auto* p = std::get_if<ParentNode>(&*changed[i])) {
                // Flipping a bit keeps the key's length, so da_nodi still builds the tree and the
                // refusal comes from the parent hashes.
                p->encryption_key.back() ^= 1;
                EXPECT_FALSE(Albero::da_nodi(changed).hash_genitori_validi()) << i;
            } else {
                std::get<LeafNode>(*changed[i]).encryption_key.back() ^= 1;
                EXPECT_FALSE(Albero::da_nodi(changed).firme_foglie_valide(vectors::hex(c, "group_id"))) << i;
            }
        }
        break;
    }
    // Shapes that are not trees.
    RatchetTree due(2);
    // Leaves sit at even positions with parents between them, so a tree's array has an odd length
    // and two entries fit none.
    EXPECT_THROW(Albero::da_nodi(due), ErroreAlbero);
    RatchetTree vuoto_in_fondo(3);
    vuoto_in_fondo[0] = LeafNode{};
    // One leaf followed by two blanks: the length is right, but a serialized tree must end in a
    // node that is not blank.
    EXPECT_THROW(Albero::da_nodi(vuoto_in_fondo), ErroreAlbero);
    RatchetTree genitore_al_posto_di_foglia(1);
    // Position 0 is even and so belongs to a leaf.
    genitore_al_posto_di_foglia[0] = ParentNode{};
    EXPECT_THROW(Albero::da_nodi(genitore_al_posto_di_foglia), ErroreAlbero);
}

// Applies one proposal to a known tree and compares both the serialized nodes and the tree hash
// with the expected ones.
TEST(MlsAlbero, TreeOperationsVectors) {
    auto table = vectors::load("mls/tree-operations.json");
    int checked = 0;
    for (const auto& c : table.as_array()) {
        if (vectors::number(c, "cipher_suite") != suite_1) continue;
        SCOPED_TRACE(checked++);
        Albero albero = Albero::da_byte(vectors::hex(c, "tree_before"));
        // Checked before the change, so a parsing error is not mistaken for a faulty operation.
        EXPECT_EQ(cripto::to_hex(albero.hash_albero()), vectors::text(c, "tree_hash_before"));
        Proposal proposta = decodifica<Proposal>(vectors::hex(c, "proposal"));
        // Used by Update alone, which replaces the sender's own leaf. Add passes no position, and
        // Remove names its target in the proposal.
        auto sender = static_cast<LeafIndex>(vectors::number(c, "proposal_sender"));
        if (auto* add = std::get_if<Add>(&proposta.corpo)) albero.aggiungi(add->key_package.leaf_node);
        else if (auto* update = std::get_if<Update>(&proposta.corpo)) albero.aggiorna(sender, update->leaf_node);
        else albero.rimuovi(std::get<Remove>(proposta.corpo).removed);
        Writer w;
        scrivi_albero(w, albero.nodi_troncati());
        // The truncated form also shows whether a removal at the right edge shortened the tree.
        EXPECT_EQ(cripto::to_hex(w.bytes()), vectors::text(c, "tree_after"));
        EXPECT_EQ(cripto::to_hex(albero.hash_albero()), vectors::text(c, "tree_hash_after"));
    }
    EXPECT_GT(checked, 0);
}
