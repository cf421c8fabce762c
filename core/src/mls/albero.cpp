/*
 * Holds the ratchet tree as a flat array, leaves at even indices and parents at odd ones, and
 * derives resolutions, tree hashes and parent hashes from it. Loading checks only size and node
 * types; valida_struttura, hash_genitori_validi and firme_foglie_valide are separate steps for the
 * caller, best in that order because the later ones assume sound unmerged lists. Changes to nodes
 * end in cambiato, which drops the cached hashes up to the root. The cache always has as many
 * entries as the node array, and prima_vuota_ is a lower bound for the search for a blank leaf.
 */
#include "mls/albero.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "cripto/curve25519.h"
#include "cripto/hash.h"
#include "mls/labels.h"

namespace mls {

namespace {

// Only leaves that came from a commit carry a parent hash; for the others nullptr means that they
// cannot link to a parent.
const Bytes* hash_genitore_di(const Nodo& n) {
    if (const auto* p = std::get_if<ParentNode>(&n)) return &p->parent_hash;
    const auto& leaf = std::get<LeafNode>(n);
    return leaf.leaf_node_source == OrigineFoglia::commit ? &leaf.parent_hash : nullptr;
}

// The leaves below node x: [prima, ultima].
std::pair<LeafIndex, LeafIndex> foglie_sotto(NodeIndex x) {
    // `meta` is the distance from x to its outermost leaves in node indices. Node 3 is at level 2,
    // so meta is 3 and the leaves are 0 to 3; for a leaf meta is 0 and both ends are the leaf
    // itself.
    std::uint32_t meta = (1u << livello(x)) - 1;
    return {(x - meta) / 2, (x + meta) / 2};
}

}  // namespace

// Borrows the bytes without copying: the view holds only while `b` lives unchanged.
std::string_view vista(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

void ordina(std::vector<std::string_view>& chiavi) {
    // Keys are random: ordering by their first eight bytes leaves full comparisons to
    // the rare equal prefixes (and crafted ones cost a comparison more, not more steps).
    auto prefisso = [](std::string_view k) {
        // The first byte ends up most significant, so for keys of eight bytes or more the integers
        // sort as the bytes do. Equal prefixes fall through to the full key, the second half of
        // the pair, which leaves equal keys adjacent.
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < 8 && i < k.size(); ++i) v = v << 8 | static_cast<std::uint8_t>(k[i]);
        return v;
    };
    std::vector<std::pair<std::uint64_t, std::string_view>> ordinate;
    ordinate.reserve(chiavi.size());
    for (auto k : chiavi) ordinate.emplace_back(prefisso(k), k);
    std::sort(ordinate.begin(), ordinate.end());
    for (std::size_t i = 0; i < ordinate.size(); ++i) chiavi[i] = ordinate[i].second;
}

bool ripetuti(std::vector<std::string_view>& chiavi) {
    ordina(chiavi);
    return std::adjacent_find(chiavi.begin(), chiavi.end()) != chiavi.end();
}

Albero Albero::da_nodi(RatchetTree nodi, std::size_t foglie_massime) {
    // An even count would end on a parent position. This test also comes before back(), which
    // needs a non-empty list.
    if (nodi.empty() || nodi.size() % 2 == 0) throw ErroreAlbero("albero di dimensione non valida");
    if (!nodi.back()) throw ErroreAlbero("l'albero termina con un nodo vuoto");
    if (nodi.size() > 2 * foglie_massime - 1) throw ErroreAlbero("albero più largo di quanto il gruppo ammetta");
    std::uint32_t foglie = 1;
    while (numero_nodi(foglie) < nodi.size()) foglie *= 2;
    // Pads to a full tree: 5 nodes mean 3 leaves, rounded up to 4, so the array grows to 7.
    nodi.resize(numero_nodi(foglie));
    for (std::size_t i = 0; i < nodi.size(); ++i) {
        if (!nodi[i]) continue;
        bool atteso_foglia = i % 2 == 0;
        // Once this holds, the std::get calls in the other methods can rely on the parity of the
        // index; imposta keeps the same rule.
        if (atteso_foglia != std::holds_alternative<LeafNode>(*nodi[i]))
            throw ErroreAlbero("nodo di tipo sbagliato nella posizione " + std::to_string(i));
    }
    Albero a;
    a.foglie_ = foglie;
    // Fresh entries are invalid, so each hash is computed when first asked for.
    a.hash_.resize(nodi.size());
    a.nodi_ = std::move(nodi);
    return a;
}

Albero Albero::da_byte(cripto::ByteView dati, std::size_t foglie_massime) {
    Reader r(dati);
    RatchetTree nodi = leggi_albero(r);
    r.expect_end();
    return da_nodi(std::move(nodi), foglie_massime);
}

RatchetTree Albero::nodi_troncati() const {
    // A tree with no nodes left gives an empty list, which da_nodi would refuse.
    std::size_t n = nodi_.size();
    while (n > 0 && !nodi_[n - 1]) --n;
    return RatchetTree(nodi_.begin(), nodi_.begin() + static_cast<std::ptrdiff_t>(n));
}

// Null means either out of range or blank. The pointer is borrowed from the tree, so do not keep
// it across a call that changes the tree.
const LeafNode* Albero::foglia(LeafIndex i) const {
    if (i >= foglie_ || !nodi_[nodo_di_foglia(i)]) return nullptr;
    return &std::get<LeafNode>(*nodi_[nodo_di_foglia(i)]);
}

const ParentNode* Albero::genitore_nodo(NodeIndex i) const {
    if (i >= nodi_.size() || i % 2 == 0 || !nodi_[i]) return nullptr;
    return &std::get<ParentNode>(*nodi_[i]);
}

void Albero::cambiato(NodeIndex i) {
    // Climbs with the current foglie_, so it must run after the tree has grown and before it is
    // truncated.
    hash_.at(i).valido = false;
    for (auto p = genitore(i, foglie_); p; p = genitore(*p, foglie_)) hash_[*p].valido = false;
}

std::vector<NodeIndex> Albero::risoluzione(NodeIndex i) const {
    std::vector<NodeIndex> out;
    risoluzione(i, out);
    return out;
}

void Albero::risoluzione(NodeIndex i, std::vector<NodeIndex>& out) const {
    // A filled node stands for its whole subtree except its unmerged leaves, which are listed
    // after it; a blank parent is replaced by its children, left first; a blank leaf adds nothing.
    // With two leaves, a blank root gives nodes 0 and 2, while a filled root with leaf 1 unmerged
    // gives 1 and 2.
    if (nodi_.at(i)) {
        out.push_back(i);
        if (const auto* p = genitore_nodo(i))
            for (LeafIndex leaf : p->unmerged_leaves) {
                if (leaf >= foglie_) throw ErroreAlbero("foglia non fusa fuori dall'albero");
                out.push_back(nodo_di_foglia(leaf));
            }
    } else if (i % 2 == 1) {
        risoluzione(*sinistro(i), out);
        risoluzione(*destro(i), out);
    }
}

bool Albero::sottoalbero_vuoto(NodeIndex i) const {
    auto [prima, ultima] = foglie_sotto(i);
    // The range covers the parents as well as the leaves: node 5 spans leaves 2 and 3, so nodes 4
    // to 6 are tested.
    for (NodeIndex n = 2 * prima; n <= 2 * ultima && n < nodi_.size(); ++n)
        if (nodi_[n]) return false;
    return true;
}

Bytes Albero::hash_albero(NodeIndex i) const {
    if (i >= nodi_.size()) throw ErroreAlbero("nodo fuori dall'albero");
    // Although const, this method fills the cache, so calls on one tree from several threads need
    // outside locking.
    if (hash_[i].valido) return Bytes(hash_[i].valore.begin(), hash_[i].valore.end());
    Writer w;
    if (i % 2 == 0) {
        // The leading 1 or 2 tells leaf from parent, and the next flag tells filled from blank. A
        // leaf also hashes its index, so the same leaf elsewhere hashes differently. Order and
        // widths are fixed by the RFC; a change here would break agreement with other members.
        w.u8(1);
        w.u32(i / 2);
        w.u8(nodi_[i] ? 1 : 0);
        if (nodi_[i]) std::get<LeafNode>(*nodi_[i]).scrivi(w);
    } else {
        w.u8(2);
        w.u8(nodi_[i] ? 1 : 0);
        if (nodi_[i]) std::get<ParentNode>(*nodi_[i]).scrivi(w);
        w.vector(hash_albero(*sinistro(i)));
        w.vector(hash_albero(*destro(i)));
    }
    Bytes h = cripto::sha256(w.bytes());
    std::copy(h.begin(), h.end(), hash_[i].valore.begin());
    hash_[i].valido = true;
    return h;
}

// The tree hash with the `escluse` leaves taken as blank and out of every unmerged list;
// subtrees that hold none of them reuse the cached hash.
Bytes Albero::hash_albero(NodeIndex i, const std::set<LeafIndex>& escluse) const {
    auto [prima, ultima] = foglie_sotto(i);
    // Finds the first excluded leaf at or after the left edge; if it lies past the right edge,
    // this subtree holds none. The results computed below depend on `escluse`, so they are not
    // cached.
    auto it = escluse.lower_bound(prima);
    if (it == escluse.end() || *it > ultima) return hash_albero(i);
    Writer w;
    if (i % 2 == 0) {
        w.u8(1);
        w.u32(i / 2);
        w.u8(0);  // the one leaf here is excluded
    } else {
        w.u8(2);
        w.u8(nodi_[i] ? 1 : 0);
        if (nodi_[i]) {
            // A copy, because the exclusion applies to this hash only and the stored parent must
            // keep its list.
            ParentNode p = std::get<ParentNode>(*nodi_[i]);
            std::erase_if(p.unmerged_leaves, [&](LeafIndex l) { return escluse.count(l) > 0; });
            p.scrivi(w);
        }
        w.vector(hash_albero(*sinistro(i), escluse));
        w.vector(hash_albero(*destro(i), escluse));
    }
    return cripto::sha256(w.bytes());
}

Bytes Albero::hash_genitore(NodeIndex p, NodeIndex s) const {
    const ParentNode* nodo = genitore_nodo(p);
    if (!nodo) throw ErroreAlbero("hash di un genitore vuoto");
    // Leaves unmerged at P joined after its key was set. Taking them out of the sibling gives back
    // the hash it had then, so later additions do not break the link.
    std::set<LeafIndex> escluse(nodo->unmerged_leaves.begin(), nodo->unmerged_leaves.end());
    Writer w;  // ParentHashInput
    w.vector(nodo->encryption_key);
    w.vector(nodo->parent_hash);
    w.vector(hash_albero(s, escluse));
    return cripto::sha256(w.bytes());
}

LeafIndex Albero::aggiungi(LeafNode nuova) {
    LeafIndex l = prima_vuota_;
    while (l < foglie_ && nodi_[nodo_di_foglia(l)]) ++l;
    // Doubling keeps the old tree as the left half: from 4 to 8 leaves the array goes from 7 to 15
    // nodes and the old root 3 becomes the left child of 7. Its cached hash stays good.
    if (l == foglie_) {
        if (foglie_ >= elementi_massimi) throw ErroreAlbero("gruppo al numero massimo di membri");
        foglie_ *= 2;
        nodi_.resize(numero_nodi(foglie_));
        hash_.resize(nodi_.size());
    }
    for (NodeIndex p : percorso_diretto(nodo_di_foglia(l), foglie_))
        if (nodi_[p]) {
            auto& non_fuse = std::get<ParentNode>(*nodi_[p]).unmerged_leaves;
            // Inserted in order because valida_struttura demands increasing lists and searches
            // them by halving. Blank ancestors have no list and are skipped.
            non_fuse.insert(std::upper_bound(non_fuse.begin(), non_fuse.end(), l), l);
        }
    nodi_[nodo_di_foglia(l)] = Nodo(std::move(nuova));
    cambiato(nodo_di_foglia(l));
    // The search passed only filled leaves and this one is now filled, so none up to l is blank.
    prima_vuota_ = l + 1;
    return l;
}

void Albero::imposta(NodeIndex i, Scatola<Nodo> nodo) {
    if (i >= nodi_.size()) throw ErroreAlbero("nodo fuori dall'albero");
    if (nodo && (i % 2 == 0) != std::holds_alternative<LeafNode>(*nodo)) throw ErroreAlbero("nodo di tipo sbagliato");
    // Blanking a leaf may open a place left of the current bound, and aggiungi must find the
    // leftmost one. Unlike aggiorna and rimuovi, this method leaves the direct path as it is.
    if (!nodo && i % 2 == 0) prima_vuota_ = std::min(prima_vuota_, i / 2);
    nodi_[i] = std::move(nodo);
    cambiato(i);
}

Bytes Albero::chiave_pubblica(NodeIndex i) const {
    if (!nodi_.at(i)) throw ErroreAlbero("nodo vuoto");
    return chiave_cifratura(*nodi_[i]);
}

void Albero::aggiorna(LeafIndex indice, LeafNode nuova) {
    if (!foglia(indice)) throw ErroreAlbero("foglia vuota o inesistente");
    nodi_[nodo_di_foglia(indice)] = Nodo(std::move(nuova));
    // The ancestors' keys belonged with the old leaf, so they are blanked; cambiato then drops the
    // hashes along the same path.
    for (NodeIndex p : percorso_diretto(nodo_di_foglia(indice), foglie_)) nodi_[p].reset();
    cambiato(nodo_di_foglia(indice));
}

void Albero::rimuovi(LeafIndex indice) {
    if (!foglia(indice)) throw ErroreAlbero("foglia vuota o inesistente");
    nodi_[nodo_di_foglia(indice)].reset();
    for (NodeIndex p : percorso_diretto(nodo_di_foglia(indice), foglie_)) nodi_[p].reset();
    cambiato(nodo_di_foglia(indice));
    prima_vuota_ = std::min(prima_vuota_, indice);
    // Halves as long as the right half has no leaf: with 8 leaves and only leaf 1 filled, the tree
    // shrinks to 4 and then 2, where leaf 1 is itself the right half. The kept left half needs no
    // further invalidation. As the dropped half was blank, prima_vuota_ is at most the new
    // foglie_, which the equality test in aggiungi depends on.
    while (foglie_ > 1) {
        bool destra_vuota = true;
        for (LeafIndex l = foglie_ / 2; l < foglie_ && destra_vuota; ++l) destra_vuota = !nodi_[nodo_di_foglia(l)];
        if (!destra_vuota) break;
        foglie_ /= 2;
        nodi_.resize(numero_nodi(foglie_));
        hash_.resize(nodi_.size());
    }
}

void Albero::valida_struttura() const {
    for (NodeIndex p = 1; p < nodi_.size(); p += 2) {
        const ParentNode* nodo = genitore_nodo(p);
        if (!nodo) continue;
        const auto& non_fuse = nodo->unmerged_leaves;
        for (std::size_t k = 0; k < non_fuse.size(); ++k) {
            LeafIndex l = non_fuse[k];
            // Strict order also rules out a leaf listed twice.
            if (k > 0 && l <= non_fuse[k - 1]) throw ErroreAlbero("foglie non fuse non in ordine crescente");
            // The range test comes first, so the index is known to be good before the node is
            // read.
            if (l >= foglie_ || !nel_sottoalbero(p, nodo_di_foglia(l)))
                throw ErroreAlbero("foglia non fusa fuori dal sottoalbero del genitore");
            if (!nodi_[nodo_di_foglia(l)]) throw ErroreAlbero("foglia non fusa vuota");
            // Climbs from the leaf to just below p. If node 3 lists leaf 0 and node 1 is filled,
            // node 1 must list it too; a blank node in between is passed over.
            for (auto q = genitore(nodo_di_foglia(l), foglie_); q && *q != p; q = genitore(*q, foglie_))
                if (const ParentNode* tra = genitore_nodo(*q);
                    tra && !std::binary_search(tra->unmerged_leaves.begin(), tra->unmerged_leaves.end(), l))
                    throw ErroreAlbero("foglia non fusa mancante in un genitore intermedio");
        }
    }
    // Encryption keys of leaves and parents go into one list, so a leaf sharing a key with a
    // parent is caught too. The views point into nodi_, which does not change here.
    std::vector<std::string_view> cifratura, firma;
    for (NodeIndex i = 0; i < nodi_.size(); ++i) {
        if (!nodi_[i]) continue;
        const Nodo& n = *nodi_[i];
        if (cripto::x25519_public_unusable(chiave_cifratura(n))) throw ErroreAlbero("chiave pubblica dell'albero non valida");
        cifratura.push_back(vista(chiave_cifratura(n)));
        if (const auto* leaf = std::get_if<LeafNode>(&n)) firma.push_back(vista(leaf->signature_key));
    }
    if (ripetuti(cifratura)) throw ErroreAlbero("chiave di cifratura ripetuta nell'albero");
    if (ripetuti(firma)) throw ErroreAlbero("chiave di firma ripetuta nell'albero");
}

bool Albero::hash_genitori_validi() const {
    for (NodeIndex p = 1; p < nodi_.size(); p += 2) {
        const ParentNode* nodo = genitore_nodo(p);
        if (!nodo) continue;
        int trovati = 0;
        // Either child may hold the link, so each is tried in turn as c, with the other as the
        // sibling s whose hash enters the expected value.
        for (auto [c, s] : {std::pair{*sinistro(p), *destro(p)}, std::pair{*destro(p), *sinistro(p)}}) {
            Bytes atteso = hash_genitore(p, s);
            std::set<NodeIndex> non_fuse;
            for (LeafIndex leaf : nodo->unmerged_leaves) {
                if (leaf >= foglie_) return false;
                if (nel_sottoalbero(c, nodo_di_foglia(leaf))) non_fuse.insert(nodo_di_foglia(leaf));
            }
            auto ris = risoluzione(c);
            for (NodeIndex d : ris) {
                // A blank node or a leaf without a parent hash cannot be the link.
                const Bytes* ph = nodi_.at(d) ? hash_genitore_di(*nodi_[d]) : nullptr;
                if (!ph || *ph != atteso) continue;
                std::set<NodeIndex> resto(ris.begin(), ris.end());
                resto.erase(d);
                // Matching the hash is not enough: apart from d, the resolution of c must consist
                // of exactly p's unmerged leaves below c. Any other node there would be one that
                // p's key does not account for.
                if (resto == non_fuse) ++trovati;
            }
        }
        // None means that the parent is not linked to anything below it; more than one is refused
        // as well.
        if (trovati != 1) return false;
    }
    return true;
}

bool Albero::firme_foglie_valide(cripto::ByteView group_id) const {
    for (LeafIndex i = 0; i < foglie_; ++i)
        if (const LeafNode* leaf = foglia(i); leaf && !firma_foglia_valida(*leaf, group_id, i)) return false;
    return true;
}

Bytes leaf_node_tbs(const LeafNode& foglia, cripto::ByteView group_id, LeafIndex indice) {
    // The signature cannot cover itself, so the leaf is encoded with an empty one, whose single
    // length byte is then cut off.
    LeafNode senza_firma = foglia;
    senza_firma.signature.clear();
    Writer w;
    senza_firma.scrivi(w);
    Bytes tbs = w.take();
    tbs.pop_back();  // the empty signature's length prefix
    Writer tail;
    // A key package leaf is signed before it has a group or a position, so for it these two
    // arguments are ignored.
    if (foglia.leaf_node_source != OrigineFoglia::key_package) {
        tail.vector(group_id);
        tail.u32(indice);
    }
    return cripto::concat({tbs, tail.bytes()});
}

bool firma_foglia_valida(const LeafNode& foglia, cripto::ByteView group_id, LeafIndex indice) {
    try {
        return verify_with_label(foglia.signature_key, "LeafNodeTBS", leaf_node_tbs(foglia, group_id, indice),
                                 foglia.signature);
    } catch (const cripto::CryptoError&) {
        return false;  // a malformed signature key
    }
}

void firma_foglia(LeafNode& foglia, cripto::ByteView signature_seed, cripto::ByteView group_id, LeafIndex indice) {
    // Covers all the other fields of the leaf, so fill them in first; changing one later makes the
    // signature invalid. An old signature need not be cleared.
    foglia.signature = sign_with_label(signature_seed, "LeafNodeTBS", leaf_node_tbs(foglia, group_id, indice));
}

}  // namespace mls
