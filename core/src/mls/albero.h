// The ratchet tree (RFC 9420, section 7): resolutions, tree hashes (cached per node and
// dropped along every changed path), parent hashes and their verification, the
// structural checks a tree from outside must pass, leaf signatures.
#pragma once

#include <array>
#include <set>
#include <string_view>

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
    // padded to a full tree; leaves at even positions, parents at odd ones. A tree wider
    // than `foglie_massime` leaves is refused before it is padded.
    static Albero da_nodi(RatchetTree nodi, std::size_t foglie_massime = elementi_massimi);
    // From the encoded ratchet_tree (the extension's data): the whole buffer is the tree.
    static Albero da_byte(cripto::ByteView dati, std::size_t foglie_massime = elementi_massimi);
    RatchetTree nodi_troncati() const;  // without trailing blank nodes

    std::uint32_t foglie() const { return foglie_; }
    std::uint32_t nodi() const { return static_cast<std::uint32_t>(nodi_.size()); }
    const Scatola<Nodo>& nodo(NodeIndex i) const { return nodi_.at(i); }
    const LeafNode* foglia(LeafIndex i) const;
    const ParentNode* genitore_nodo(NodeIndex i) const;

    // Throws ErroreAlbero for an unmerged entry outside the tree (only a tree that
    // failed `valida_struttura` has one).
    std::vector<NodeIndex> risoluzione(NodeIndex i) const;
    // An empty resolution: every node below i is blank.
    bool sottoalbero_vuoto(NodeIndex i) const;
    Bytes hash_albero() const { return hash_albero(radice(foglie_)); }
    Bytes hash_albero(NodeIndex i) const;
    // The parent hash of P with copath child S, over the original sibling tree hash.
    Bytes hash_genitore(NodeIndex p, NodeIndex s) const;

    // Membership changes of proposals (RFC 9420, 12.1): Add places the leaf at the
    // leftmost blank leaf (extending the tree when full) and marks it unmerged above;
    // Update replaces the sender's leaf and blanks its direct path; Remove blanks the
    // leaf and its direct path and truncates an all-blank right half.
    LeafIndex aggiungi(LeafNode foglia);
    // Sets one node (a leaf at an even index, a parent at an odd one, or a blank).
    void imposta(NodeIndex i, Scatola<Nodo> nodo);
    Bytes chiave_pubblica(NodeIndex i) const;  // the HPKE key of a non-blank node
    void aggiorna(LeafIndex indice, LeafNode foglia);
    void rimuovi(LeafIndex indice);

    // What RFC 9420 (7.1, 12.4.3.1) asks of a tree from outside beyond its hashes:
    // every unmerged entry is a non-blank leaf below its parent, listed in increasing
    // order and by every non-blank parent in between; encryption keys are usable (32
    // bytes, not of small order) and unique across all nodes, signature keys among
    // leaves. Throws ErroreAlbero.
    void valida_struttura() const;
    // Every non-blank parent node is parent-hash valid through exactly one descendant.
    bool hash_genitori_validi() const;
    // Every leaf's signature verifies with its own key, in the group `group_id`.
    bool firme_foglie_valide(cripto::ByteView group_id) const;

private:
    Bytes hash_albero(NodeIndex i, const std::set<LeafIndex>& escluse) const;
    void cambiato(NodeIndex i);  // drops the cached hashes of i and its ancestors
    void risoluzione(NodeIndex i, std::vector<NodeIndex>& out) const;
    std::uint32_t foglie_ = 0;
    RatchetTree nodi_;
    struct HashNodo {
        bool valido = false;
        std::array<std::uint8_t, 32> valore{};
    };
    mutable std::vector<HashNodo> hash_;  // by node: a copied tree copies them in one piece
    LeafIndex prima_vuota_ = 0;       // no blank leaf lies left of it
};

// The HPKE public key of a leaf or parent.
inline const Bytes& chiave_cifratura(const Nodo& n) {
    return std::visit([](const auto& x) -> const Bytes& { return x.encryption_key; }, n);
}

// Keys compared as text: sorted, and whether one appears twice (then sorted too).
std::string_view vista(const Bytes& b);
void ordina(std::vector<std::string_view>& chiavi);
bool ripetuti(std::vector<std::string_view>& chiavi);

Bytes leaf_node_tbs(const LeafNode& foglia, cripto::ByteView group_id, LeafIndex indice);
bool firma_foglia_valida(const LeafNode& foglia, cripto::ByteView group_id, LeafIndex indice);
void firma_foglia(LeafNode& foglia, cripto::ByteView signature_seed, cripto::ByteView group_id, LeafIndex indice);

}  // namespace mls
