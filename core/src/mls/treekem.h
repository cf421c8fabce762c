// TreeKEM (RFC 9420, sections 7.4-7.6 and 7.9): creating an UpdatePath, merging one into
// the tree with its parent hashes checked, and decrypting its path secret.
#pragma once

#include <functional>
#include <map>

#include "cripto/curve25519.h"
#include "cripto/random.h"
#include "mls/albero.h"

namespace mls {

// The HPKE private keys a member holds, by node index.
using ChiaviNodi = std::map<NodeIndex, Bytes>;

std::vector<NodeIndex> percorso_filtrato(const Albero& albero, LeafIndex foglia);

// The next path secret, the node key pair of a path secret, the commit secret.
Bytes segreto_successivo(cripto::ByteView path_secret);
cripto::KeyPair chiavi_nodo(cripto::ByteView path_secret);

struct PercorsoCreato {
    UpdatePath percorso;
    Bytes commit_secret;
    ChiaviNodi chiavi;  // the new leaf key and the keys of the filtered direct path
    std::map<NodeIndex, Bytes> segreti;  // the path secret of each filtered path node
};

// The committer: replaces its leaf (source commit, new encryption key, parent hash,
// signed) and path in `albero`, then encrypts each path secret to the copath
// resolution less `esclusi` (members added by the same commit). `contesto` gives the
// serialised GroupContext for the tree as it now is.
PercorsoCreato crea_percorso(Albero& albero, LeafIndex io, LeafNode foglia, cripto::ByteView signature_seed,
                             cripto::ByteView group_id, const std::set<LeafIndex>& esclusi,
                             const std::function<Bytes(const Albero&)>& contesto,
                             cripto::RandomSource& casuale = cripto::system_random());

// A receiver's first step: merges the sender's path (keys, blanks, unmerged lists) and
// checks the leaf's parent hash, and its signature unless the caller checked the leaf
// already. Throws ErroreAlbero when the path does not fit.
void fondi_percorso(Albero& albero, LeafIndex mittente, const UpdatePath& percorso, cripto::ByteView group_id,
                    bool firma_da_verificare = true);

struct PercorsoAperto {
    Bytes path_secret;  // of the lowest node of the path that is an ancestor of the receiver
    Bytes commit_secret;
    ChiaviNodi chiavi;  // the keys of that node and the ones above it
};

// The receiver `io`, with the keys it held before, on the tree after `fondi_percorso`.
// The path secrets above `nodo` on the filtered path, from `segreto` (the secret at
// `nodo`): the keys of those nodes and the commit secret. Checks the public keys.
PercorsoAperto deriva_da(const std::vector<NodeIndex>& filtrato, std::size_t da, Bytes segreto,
                         const std::vector<Bytes>& pubbliche);

PercorsoAperto apri_percorso(const Albero& albero, LeafIndex mittente, LeafIndex io, const UpdatePath& percorso,
                             const ChiaviNodi& mie, const std::set<LeafIndex>& esclusi, cripto::ByteView contesto);

}  // namespace mls
