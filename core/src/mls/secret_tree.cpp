#include "mls/secret_tree.h"

#include "mls/labels.h"

namespace mls {

namespace {

constexpr std::uint16_t chiave_size = 16;  // AES-128-GCM
constexpr std::uint16_t nonce_size = 12;

cripto::ByteView campione(cripto::ByteView ciphertext) {
    return ciphertext.first(std::min<std::size_t>(ciphertext.size(), hash_size));
}

}  // namespace

SecretTree::SecretTree(cripto::ByteView encryption_secret, std::uint32_t foglie, LimitiRatchet limiti)
    : foglie_(foglie), limiti_(limiti) {
    if (foglie == 0) throw ErroreRatchet("albero dei segreti vuoto");
    segreti_[radice(foglie)] = Bytes(encryption_secret.begin(), encryption_secret.end());
}

SecretTree::Ratchet& SecretTree::ratchet(LeafIndex foglia, TipoChiave tipo) {
    if (foglia >= foglie_) throw ErroreRatchet("mittente fuori dall'albero");
    auto key = std::make_pair(foglia, tipo);
    if (auto it = ratchet_.find(key); it != ratchet_.end()) return it->second;

    NodeIndex leaf = nodo_di_foglia(foglia);
    if (!segreti_.count(leaf)) {
        // Walk down from the nearest ancestor whose secret is still held.
        std::vector<NodeIndex> path = {leaf};
        for (auto p = genitore(leaf, foglie_); p && !segreti_.count(path.back()); p = genitore(*p, foglie_))
            path.push_back(*p);
        if (!segreti_.count(path.back())) throw ErroreRatchet("segreto del mittente già cancellato");
        for (std::size_t i = path.size() - 1; i > 0; --i) {
            NodeIndex node = path[i];
            Bytes secret = std::move(segreti_[node]);
            segreti_.erase(node);
            segreti_[*sinistro(node)] = expand_with_label(secret, "tree", cripto::as_bytes("left"), hash_size);
            segreti_[*destro(node)] = expand_with_label(secret, "tree", cripto::as_bytes("right"), hash_size);
            cripto::wipe(secret);
        }
    }
    Bytes leaf_secret = std::move(segreti_[leaf]);
    segreti_.erase(leaf);
    for (auto t : {TipoChiave::handshake, TipoChiave::applicazione}) {
        Ratchet r;
        r.segreto = expand_with_label(leaf_secret, t == TipoChiave::handshake ? "handshake" : "application", {},
                                      hash_size);
        ratchet_[{foglia, t}] = std::move(r);
    }
    cripto::wipe(leaf_secret);
    return ratchet_.at(key);
}

ChiaveNonce SecretTree::avanza(Ratchet& r) {
    std::uint32_t g = r.generazione;
    ChiaveNonce out{g, derive_tree_secret(r.segreto, "key", g, chiave_size),
                    derive_tree_secret(r.segreto, "nonce", g, nonce_size)};
    Bytes next = derive_tree_secret(r.segreto, "secret", g, hash_size);
    cripto::wipe(r.segreto);
    r.segreto = std::move(next);
    r.generazione = g + 1;
    return out;
}

ChiaveNonce SecretTree::prossima(LeafIndex foglia, TipoChiave tipo) { return avanza(ratchet(foglia, tipo)); }

ChiaveNonce SecretTree::per_generazione(LeafIndex foglia, TipoChiave tipo, std::uint32_t generazione) {
    Ratchet& r = ratchet(foglia, tipo);
    if (generazione < r.generazione) {
        auto it = r.saltate.find(generazione);
        if (it == r.saltate.end()) throw ErroreRatchet("chiave già usata o troppo vecchia");
        ChiaveNonce out = std::move(it->second);
        r.saltate.erase(it);
        return out;
    }
    if (generazione - r.generazione > limiti_.distanza_massima) throw ErroreRatchet("generazione troppo avanti");
    while (r.generazione < generazione) {
        ChiaveNonce skipped = avanza(r);
        r.saltate[skipped.generazione] = std::move(skipped);
        while (r.saltate.size() > limiti_.fuori_ordine) r.saltate.erase(r.saltate.begin());  // oldest first
    }
    return avanza(r);
}

void SecretTree::scrivi(Writer& w) const {
    w.u32(foglie_);
    w.u32(limiti_.fuori_ordine);
    w.u32(limiti_.distanza_massima);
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
