/*
 * Hands out message keys per leaf and content type while erasing the secrets they came from. The
 * tree starts with the root secret; the first use of a leaf derives both its ratchets, consumes
 * the node secrets on its path and keeps those of the siblings for other leaves. Sending goes
 * through prossima, which changes the tree at once. Receiving goes through prepara, which works on
 * copies, and then conferma, which installs the result; per_generazione does both in one call.
 */
#include "mls/secret_tree.h"

#include "mls/labels.h"

namespace mls {

namespace {

constexpr std::uint16_t chiave_size = 16;  // AES-128-GCM
constexpr std::uint16_t nonce_size = 12;

// A sample shorter than 32 bytes is used whole: 100 bytes of ciphertext give 32, 20 give 20.
cripto::ByteView campione(cripto::ByteView ciphertext) {
    return ciphertext.first(std::min<std::size_t>(ciphertext.size(), hash_size));
}

}  // namespace

SecretTree::SecretTree(cripto::ByteView encryption_secret, std::uint32_t foglie, LimitiRatchet limiti)
    : foglie_(foglie), limiti_(limiti) {
    if (foglie == 0) throw ErroreRatchet("albero dei segreti vuoto");
    segreti_[radice(foglie)] = Bytes(encryption_secret.begin(), encryption_secret.end());
}

std::pair<Ratchet, Ratchet> SecretTree::deriva_foglia(
    LeafIndex foglia, std::vector<NodeIndex>& consumati, std::vector<std::pair<NodeIndex, Bytes>>& derivati) const {
    // Walk up to the nearest ancestor whose secret is still held, then down again.
    NodeIndex leaf = nodo_di_foglia(foglia);
    std::vector<NodeIndex> path = {leaf};
    // Stops at the first node with a held secret, or at the root. With four leaves, RFC 9420 node
    // numbers and just the root held, leaf 1 gives the path 2, 1, 3.
    for (auto p = genitore(leaf, foglie_); p && !segreti_.count(path.back()); p = genitore(*p, foglie_))
        path.push_back(*p);
    auto held = segreti_.find(path.back());
    // Nothing on the path is held, so the secret this leaf depends on has been consumed and cannot
    // be recomputed.
    if (held == segreti_.end()) throw ErroreRatchet("segreto del mittente già cancellato");
    consumati.push_back(path.back());
    Bytes secret = held->second;
    for (std::size_t i = path.size() - 1; i > 0; --i) {
        NodeIndex node = path[i];
        Bytes left = expand_with_label(secret, "tree", cripto::as_bytes("left"), hash_size);
        Bytes right = expand_with_label(secret, "tree", cripto::as_bytes("right"), hash_size);
        cripto::wipe(secret);
        bool went_left = path[i - 1] == *sinistro(node);
        // The sibling's secret must be kept, since its parent's is about to go. In the example
        // above, leaf 1 consumes node 3 and leaves secrets for nodes 5 and 0.
        derivati.emplace_back(went_left ? *destro(node) : *sinistro(node), std::move(went_left ? right : left));
        secret = std::move(went_left ? left : right);
    }
    std::pair<Ratchet, Ratchet> out;
    // Both ratchets are made together because the leaf secret is wiped next and could not supply
    // the second one later.
    out.first.segreto = expand_with_label(secret, "handshake", {}, hash_size);
    out.second.segreto = expand_with_label(secret, "application", {}, hash_size);
    cripto::wipe(secret);
    return out;
}

Ratchet& SecretTree::ratchet(LeafIndex foglia, TipoChiave tipo) {
    if (foglia >= foglie_) throw ErroreRatchet("mittente fuori dall'albero");
    auto key = std::make_pair(foglia, tipo);
    if (auto it = ratchet_.find(key); it != ratchet_.end()) return it->second;
    Passo p;
    p.foglia_ = foglia;
    auto [handshake, application] = deriva_foglia(foglia, p.consumati_, p.derivati_);
    p.ratchet_ = std::move(handshake);
    p.altro_ = std::move(application);
    // tipo_ is still at its default, handshake, which matches ratchet_ holding the handshake
    // ratchet and altro_ the application one, whatever `tipo` was asked for.
    conferma(std::move(p));
    return ratchet_.at(key);
}

// Changes nothing but the ratchet passed in, which lets fino_a run it on a copy.
ChiaveNonce SecretTree::avanza(Ratchet& r) const {
    std::uint32_t g = r.generazione;
    ChiaveNonce out{g, derive_tree_secret(r.segreto, "key", g, chiave_size),
                    derive_tree_secret(r.segreto, "nonce", g, nonce_size)};
    // The next secret must be derived before the current one is wiped, and with the same
    // generation as the key and nonce.
    Bytes next = derive_tree_secret(r.segreto, "secret", g, hash_size);
    cripto::wipe(r.segreto);
    r.segreto = std::move(next);
    r.generazione = g + 1;
    return out;
}

ChiaveNonce SecretTree::prossima(LeafIndex foglia, TipoChiave tipo) { return avanza(ratchet(foglia, tipo)); }

void SecretTree::salta(LeafIndex foglia, TipoChiave tipo, std::uint32_t n) {
    Ratchet& r = ratchet(foglia, tipo);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Same step as in avanza, without deriving the key and nonce.
        Bytes next = derive_tree_secret(r.segreto, "secret", r.generazione, hash_size);
        cripto::wipe(r.segreto);
        r.segreto = std::move(next);
        ++r.generazione;
    }
}

ChiaveNonce SecretTree::fino_a(Ratchet& r, std::uint32_t generazione) const {
    // The ratchet cannot go backwards, so an earlier generation can come just from the kept keys,
    // and taking one removes it.
    if (generazione < r.generazione) {
        auto it = r.saltate.find(generazione);
        if (it == r.saltate.end()) throw ErroreRatchet("chiave già usata o troppo vecchia");
        ChiaveNonce out = std::move(it->second);
        r.saltate.erase(it);
        return out;
    }
    // The branch above ensures the subtraction does not wrap. With a limit of 1000 and the ratchet
    // at 0, generation 1000 is accepted and 1001 refused.
    if (generazione - r.generazione > limiti_.distanza_massima) throw ErroreRatchet("generazione troppo avanti");
    // With the default limit of 5 kept keys and none held yet, going from 3 to 20 passes 17
    // generations, keeps 15 to 19, returns 20 and leaves the ratchet at 21.
    while (r.generazione < generazione) {
        ChiaveNonce skipped = avanza(r);
        r.saltate[skipped.generazione] = std::move(skipped);
        while (r.saltate.size() > limiti_.fuori_ordine) r.saltate.erase(r.saltate.begin());  // oldest first
    }
    return avanza(r);
}

// The returned step holds a full copy of the ratchet's new state, not a difference. Confirm it
// before preparing another step on the same tree, or the later conferma would overwrite the
// earlier one.
SecretTree::Passo SecretTree::prepara(LeafIndex foglia, TipoChiave tipo, std::uint32_t generazione) const {
    if (foglia >= foglie_) throw ErroreRatchet("mittente fuori dall'albero");
    Passo p;
    p.foglia_ = foglia;
    p.tipo_ = tipo;
    if (auto it = ratchet_.find({foglia, tipo}); it != ratchet_.end()) {
        p.ratchet_ = it->second;  // a secret and at most `fuori_ordine` kept keys
    } else {
        auto [handshake, application] = deriva_foglia(foglia, p.consumati_, p.derivati_);
        bool h = tipo == TipoChiave::handshake;
        p.ratchet_ = std::move(h ? handshake : application);
        p.altro_ = std::move(h ? application : handshake);
    }
    p.chiave = fino_a(p.ratchet_, generazione);
    return p;
}

void SecretTree::conferma(Passo&& p) {
    // Empty when the ratchet already existed; then only that ratchet is replaced.
    for (NodeIndex n : p.consumati_) {
        cripto::wipe(segreti_[n]);
        segreti_.erase(n);
    }
    for (auto& [n, secret] : p.derivati_) segreti_[n] = std::move(secret);
    auto altro = p.tipo_ == TipoChiave::handshake ? TipoChiave::applicazione : TipoChiave::handshake;
    if (p.altro_) ratchet_[{p.foglia_, altro}] = std::move(*p.altro_);
    auto& r = ratchet_[{p.foglia_, p.tipo_}];
    // The old secret is wiped before the move assignment, which would otherwise release it
    // unerased.
    cripto::wipe(r.segreto);
    r = std::move(p.ratchet_);
}

ChiaveNonce SecretTree::per_generazione(LeafIndex foglia, TipoChiave tipo, std::uint32_t generazione) {
    Passo p = prepara(foglia, tipo, generazione);
    // Copied first, because conferma takes the step over.
    ChiaveNonce out = p.chiave;
    conferma(std::move(p));
    return out;
}

void SecretTree::scrivi(Writer& w) const {
    w.u32(foglie_);
    w.u32(limiti_.fuori_ordine);
    w.u32(limiti_.distanza_massima);
    // Counts here are numbers of entries, not bytes, and leggi loops on them. The maps iterate in
    // key order, so equal states give equal bytes.
    w.u32(static_cast<std::uint32_t>(segreti_.size()));
    for (const auto& [node, secret] : segreti_) {
        w.u32(node);
        w.vector(secret);
    }
    w.u32(static_cast<std::uint32_t>(ratchet_.size()));
    for (const auto& [key, r] : ratchet_) {
        w.u32(key.first);
        w.u8(static_cast<std::uint8_t>(key.second));
        w.u32(r.generazione);
        w.vector(r.segreto);
        w.u32(static_cast<std::uint32_t>(r.saltate.size()));
        for (const auto& [g, k] : r.saltate) {
            w.u32(g);
            w.vector(k.chiave);
            w.vector(k.nonce);
        }
    }
}

SecretTree SecretTree::leggi(Reader& r) {
    SecretTree t;
    t.foglie_ = r.u32();
    t.limiti_.fuori_ordine = r.u32();
    t.limiti_.distanza_massima = r.u32();
    for (std::uint32_t n = r.u32(); n > 0; --n) {
        NodeIndex node = r.u32();
        t.segreti_[node] = r.vector();
    }
    for (std::uint32_t n = r.u32(); n > 0; --n) {
        LeafIndex leaf = r.u32();
        // The mask keeps the value within the two enumerators.
        auto tipo = static_cast<TipoChiave>(r.u8() & 1);
        Ratchet ratchet;
        ratchet.generazione = r.u32();
        ratchet.segreto = r.vector();
        for (std::uint32_t k = r.u32(); k > 0; --k) {
            std::uint32_t g = r.u32();
            Bytes key = r.vector();
            Bytes nonce = r.vector();
            ratchet.saltate[g] = {g, std::move(key), std::move(nonce)};
        }
        t.ratchet_[{leaf, tipo}] = std::move(ratchet);
    }
    return t;
}

Bytes chiave_dati_mittente(cripto::ByteView sender_data_secret, cripto::ByteView ciphertext) {
    return expand_with_label(sender_data_secret, "key", campione(ciphertext), chiave_size);
}

Bytes nonce_dati_mittente(cripto::ByteView sender_data_secret, cripto::ByteView ciphertext) {
    return expand_with_label(sender_data_secret, "nonce", campione(ciphertext), nonce_size);
}

}  // namespace mls
