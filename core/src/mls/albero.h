// The ratchet tree (RFC 9420, section 7): resolutions, tree hashes, parent hashes and
// their verification, leaf signatures.
#pragma once

#include <set>

#include "mls/strutture.h"
#include "mls/tree_math.h"

namespace mls {

class ErroreAlbero : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Albero {
public:
    // From the nodes of a ratchet_tree extension (trailing blanks may be missing):
    // padded to a full tree; leaves at even positions, parents at odd ones.
    static Albero da_nodi(RatchetTree nodi);
    // From the encoded ratchet_tree (the extension's data): the whole buffer is the tree.
    static Albero da_byte(cripto::ByteView dati);
    RatchetTree nodi_troncati() const;  // without trailing blank nodes

    std::uint32_t foglie() const { return foglie_; }
    const std::optional<Nodo>& nodo(NodeIndex i) const { return nodi_.at(i); }
    const LeafNode* foglia(LeafIndex i) const;
    const ParentNode* genitore_nodo(NodeIndex i) const;

    std::vector<NodeIndex> risoluzione(NodeIndex i) const;
    Bytes hash_albero() const { return hash_albero(radice(foglie_), {}); }
    Bytes hash_albero(NodeIndex i) const { return hash_albero(i, {}); }
    // The parent hash of P with copath child S, over the original sibling tree hash.
    Bytes hash_genitore(NodeIndex p, NodeIndex s) const;

    // Membership changes of proposals (RFC 9420, 12.1): Add places the leaf at the
    // leftmost blank leaf (extending the tree when full) and marks it unmerged above;
    // Update replaces the sender's leaf and blanks its direct path; Remove blanks the
    // leaf and its direct path and truncates an all-blank right half.
    LeafIndex aggiungi(LeafNode foglia);
    // Sets one node (a leaf at an even index, a parent at an odd one, or a blank).
    void imposta(NodeIndex i, std::optional<Nodo> nodo);
    Bytes chiave_pubblica(NodeIndex i) const;  // the HPKE key of a non-blank node
    void aggiorna(LeafIndex indice, LeafNode foglia);
    void rimuovi(LeafIndex indice);

    // Every non-blank parent node is parent-hash valid through exactly one descendant.
    bool hash_genitori_validi() const;
    // Every leaf's signature verifies with its own key, in the group `group_id`.
    bool firme_foglie_valide(cripto::ByteView group_id) const;

private:
    Bytes hash_albero(NodeIndex i, const std::set<LeafIndex>& escluse) const;
    std::uint32_t foglie_ = 0;
    RatchetTree nodi_;
};

Bytes leaf_node_tbs(const LeafNode& foglia, cripto::ByteView group_id, LeafIndex indice);
bool firma_foglia_valida(const LeafNode& foglia, cripto::ByteView group_id, LeafIndex indice);
void firma_foglia(LeafNode& foglia, cripto::ByteView signature_seed, cripto::ByteView group_id, LeafIndex indice);

}  // namespace mls
