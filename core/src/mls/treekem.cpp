/*
 * Creates, merges and opens the key path that a commit carries through the ratchet tree. The
 * sender derives a key pair per filtered node from a chain of secrets, writes the public halves
 * into the tree and encrypts each secret to the subtree beside the path. A receiver merges the
 * public keys with fondi_percorso, and apri_percorso decrypts one secret from which deriva_da
 * climbs to the commit secret. Both sides must reach the same filtered path and recipient order,
 * because entries are matched by position alone.
 */
#include "mls/treekem.h"

#include <algorithm>

#include "cripto/hpke.h"
#include "mls/labels.h"

namespace mls {

namespace {

// The child of `p` that is not on the direct path of `foglia` (in-order indices).
NodeIndex figlio_copercorso(NodeIndex p, LeafIndex foglia) {
    return nodo_di_foglia(foglia) < p ? *destro(p) : *sinistro(p);
}

// The order of the resolution is kept, since ciphertexts are matched to it by position. Excluded
// leaves are removed only where they appear as leaf nodes (even index n, leaf n / 2); a parent
// node above one stays a recipient.
std::vector<NodeIndex> destinatari(const Albero& albero, NodeIndex copercorso, const std::set<LeafIndex>& esclusi) {
    auto ris = albero.risoluzione(copercorso);
    std::erase_if(ris, [&](NodeIndex n) { return n % 2 == 0 && esclusi.count(n / 2) > 0; });
    return ris;
}

// Blanks the direct path, sets the filtered path's keys top-down with their parent
// hashes, and returns the parent hash the leaf must carry.
Bytes imposta_percorso(Albero& albero, LeafIndex foglia, const std::vector<NodeIndex>& filtrato,
                       const std::vector<Bytes>& pubbliche) {
    for (NodeIndex p : percorso_diretto(nodo_di_foglia(foglia), albero.foglie())) albero.imposta(p, std::nullopt);
    Bytes sopra;  // the root's parent hash is empty
    // Goes down from the root because each node stores the hash of the filtered node above it, and
    // its own hash can be taken only once that is set. With an empty list the leaf's parent hash
    // stays empty.
    for (std::size_t i = filtrato.size(); i-- > 0;) {
        albero.imposta(filtrato[i], ParentNode{pubbliche[i], sopra, {}});
        sopra = albero.hash_genitore(filtrato[i], figlio_copercorso(filtrato[i], foglia));
    }
    return sopra;
}

}  // namespace

// Nodes whose copath child has an empty subtree are left out, as nobody there could receive a
// secret. In a tree of 4 leaves with leaves 2 and 3 blank, leaf 0 has direct path {1, 3} and
// filtered path {1}.
std::vector<NodeIndex> percorso_filtrato(const Albero& albero, LeafIndex foglia) {
    std::vector<NodeIndex> out;
    for (NodeIndex p : percorso_diretto(nodo_di_foglia(foglia), albero.foglie()))
        if (!albero.sottoalbero_vuoto(figlio_copercorso(p, foglia))) out.push_back(p);
    return out;
}

Bytes segreto_successivo(cripto::ByteView path_secret) { return derive_secret(path_secret, "path"); }

cripto::KeyPair chiavi_nodo(cripto::ByteView path_secret) {
    Bytes node_secret = derive_secret(path_secret, "node");
    auto pair = cripto::hpke::derive_key_pair(node_secret);
    cripto::wipe(node_secret);
    return pair;
}

PercorsoCreato crea_percorso(Albero& albero, LeafIndex io, LeafNode foglia, cripto::ByteView signature_seed,
                             cripto::ByteView group_id, const std::set<LeafIndex>& esclusi,
                             const std::function<Bytes(const Albero&)>& contesto, cripto::RandomSource& casuale) {
    auto filtrato = percorso_filtrato(albero, io);
    PercorsoCreato out;
    std::vector<Bytes> segreti, pubbliche;
    Bytes segreto = casuale.bytes(hash_size);
    for (NodeIndex p : filtrato) {
        auto keys = chiavi_nodo(segreto);
        out.chiavi[p] = std::move(keys.private_key);
        pubbliche.push_back(std::move(keys.public_key));
        out.segreti[p] = segreto;
        segreti.push_back(segreto);
        segreto = segreto_successivo(segreto);
    }
    // This is one step past the topmost node, so it belongs to no node key. With an empty filtered
    // path it is the random starting secret itself.
    out.commit_secret = std::move(segreto);

    auto leaf_keys = cripto::hpke::generate_key_pair(casuale);
    out.chiavi[nodo_di_foglia(io)] = std::move(leaf_keys.private_key);
    foglia.encryption_key = std::move(leaf_keys.public_key);
    foglia.leaf_node_source = OrigineFoglia::commit;
    foglia.parent_hash = imposta_percorso(albero, io, filtrato, pubbliche);
    firma_foglia(foglia, signature_seed, group_id, io);
    albero.imposta(nodo_di_foglia(io), foglia);

    // The context is computed after the path and the new leaf are in the tree, so contesto sees
    // the updated state; the receiver must pass the same bytes to apri_percorso.
    const auto etichetta = prepara_etichetta("UpdatePathNode", contesto(albero));
    out.percorso.leaf_node = std::move(foglia);
    for (std::size_t i = 0; i < filtrato.size(); ++i) {
        UpdatePathNode nodo{pubbliche[i], {}};
        for (NodeIndex r : destinatari(albero, figlio_copercorso(filtrato[i], io), esclusi)) {
            auto c = encrypt_with_label(etichetta, albero.chiave_pubblica(r), segreti[i], casuale);
            nodo.encrypted_path_secret.push_back({std::move(c.kem_output), std::move(c.ciphertext)});
        }
        out.percorso.nodes.push_back(std::move(nodo));
    }
    for (auto& s : segreti) cripto::wipe(s);
    return out;
}

void fondi_percorso(Albero& albero, LeafIndex mittente, const UpdatePath& percorso, cripto::ByteView group_id,
                    bool firma_da_verificare) {
    if (!albero.foglia(mittente)) throw ErroreAlbero("mittente del percorso inesistente");
    auto filtrato = percorso_filtrato(albero, mittente);
    if (percorso.nodes.size() != filtrato.size()) throw ErroreAlbero("percorso di lunghezza sbagliata");
    std::vector<Bytes> pubbliche;
    for (const auto& n : percorso.nodes) pubbliche.push_back(n.encryption_key);
    const LeafNode& foglia = percorso.leaf_node;
    if (foglia.leaf_node_source != OrigineFoglia::commit) throw ErroreAlbero("foglia del percorso non da commit");
    if (firma_da_verificare && !firma_foglia_valida(foglia, group_id, mittente))
        throw ErroreAlbero("firma della foglia non valida");
    if (imposta_percorso(albero, mittente, filtrato, pubbliche) != foglia.parent_hash)
        throw ErroreAlbero("hash del genitore della foglia non valido");
    albero.imposta(nodo_di_foglia(mittente), foglia);
}

// Starts with the secret of filtrato[da] and climbs, checking each derived public key against the
// published one. With da = 1 and three nodes it checks nodes 1 and 2, and the second step of the
// chain yields the commit secret. Keys below da cannot be derived and are absent from the result.
PercorsoAperto deriva_da(const std::vector<NodeIndex>& filtrato, std::size_t da, Bytes segreto,
                         const std::vector<Bytes>& pubbliche) {
    PercorsoAperto out;
    out.path_secret = segreto;
    for (std::size_t j = da; j < filtrato.size(); ++j) {
        auto keys = chiavi_nodo(segreto);
        if (keys.public_key != pubbliche.at(j)) throw ErroreAlbero("chiave del percorso diversa da quella derivata");
        out.chiavi[filtrato[j]] = std::move(keys.private_key);
        segreto = segreto_successivo(segreto);
    }
    out.commit_secret = std::move(segreto);
    return out;
}

PercorsoAperto apri_percorso(const Albero& albero, LeafIndex mittente, LeafIndex io, const UpdatePath& percorso,
                             const ChiaviNodi& mie, const std::set<LeafIndex>& esclusi, cripto::ByteView contesto) {
    auto filtrato = percorso_filtrato(albero, mittente);
    if (percorso.nodes.size() != filtrato.size()) throw ErroreAlbero("percorso di lunghezza sbagliata");
    for (std::size_t i = 0; i < filtrato.size(); ++i) {
        NodeIndex copercorso = figlio_copercorso(filtrato[i], mittente);
        // Copath subtrees do not overlap, so at most one contains the receiver; the sender's own
        // leaf is in none and would reach the final throw.
        if (!nel_sottoalbero(copercorso, nodo_di_foglia(io))) continue;
        auto ris = destinatari(albero, copercorso, esclusi);
        const auto& cifrati = percorso.nodes[i].encrypted_path_secret;
        if (cifrati.size() != ris.size()) throw ErroreAlbero("segreti cifrati in numero sbagliato");
        for (std::size_t k = 0; k < ris.size(); ++k) {
            auto chiave = mie.find(ris[k]);
            // The receiver may hold keys for only some of these nodes. The first match is enough,
            // because crea_percorso encrypts the same secret to each recipient of a node.
            if (chiave == mie.end()) continue;
            Bytes segreto = decrypt_with_label(chiave->second, "UpdatePathNode", contesto, cifrati[k].kem_output,
                                               cifrati[k].ciphertext, albero.chiave_pubblica(ris[k]));
            std::vector<Bytes> pubbliche;
            for (const auto& n : percorso.nodes) pubbliche.push_back(n.encryption_key);
            return deriva_da(filtrato, i, std::move(segreto), pubbliche);
        }
        throw ErroreAlbero("nessuna chiave per decifrare il percorso");
    }
    throw ErroreAlbero("il destinatario non è sotto il percorso");
}

}  // namespace mls
