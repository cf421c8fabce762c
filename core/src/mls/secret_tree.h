// The secret tree (RFC 9420, section 9): per-leaf hash ratchets for handshake and
// application content, derived lazily from the epoch's encryption secret, with the
// deletion schedule: a used secret or key is erased.
#pragma once

#include <algorithm>

#include <cstdint>
#include <map>
#include <optional>

#include "cripto/bytes.h"
#include "mls/codec.h"
#include "mls/tree_math.h"

namespace mls {

enum class TipoChiave : std::uint8_t { handshake = 0, applicazione = 1 };

struct ChiaveNonce {
    std::uint32_t generazione;
    Bytes chiave;  // AEAD key (16 bytes for suite 1)
    Bytes nonce;   // AEAD nonce (12 bytes)
};

struct LimitiRatchet {
    std::uint32_t fuori_ordine = 5;      // keys kept for generations skipped over
    std::uint32_t distanza_massima = 1000;  // how far ahead a received generation may be
};

// One sender's hash ratchet: the secret of the next generation and the keys kept for
// generations skipped over.
struct Ratchet {
    std::uint32_t generazione = 0;  // of `segreto`
    Bytes segreto;
    std::map<std::uint32_t, ChiaveNonce> saltate;
};

class SecretTree {
public:
    SecretTree(cripto::ByteView encryption_secret, std::uint32_t foglie, LimitiRatchet limiti = {});

    // Accepts received generations up to `n` ahead, if that is more than allowed so far.
    void accetta_distanza(std::uint32_t n) { limiti_.distanza_massima = std::max(limiti_.distanza_massima, n); }

    // The next key of one's own leaf, for sending.
    ChiaveNonce prossima(LeafIndex foglia, TipoChiave tipo);
    // Moves one's own leaf `n` generations on, keeping none of the keys passed.
    void salta(LeafIndex foglia, TipoChiave tipo, std::uint32_t n);

    // A received key together with the change that handing it out makes to the tree.
    // Nothing changes until `conferma`: a message that then fails to authenticate
    // leaves the tree (and every key still waiting in it) as it was.
    class Passo {
    public:
        ChiaveNonce chiave;

    private:
        friend class SecretTree;
        LeafIndex foglia_ = 0;
        TipoChiave tipo_ = TipoChiave::handshake;
        Ratchet ratchet_;
        std::optional<Ratchet> altro_;  // the leaf's other ratchet, when the leaf is first used
        std::vector<NodeIndex> consumati_;
        std::vector<std::pair<NodeIndex, Bytes>> derivati_;
    };
    // The key of a received generation: each key is handed out once; a generation that
    // is too old, already used or too far ahead is an ErroreRatchet.
    Passo prepara(LeafIndex foglia, TipoChiave tipo, std::uint32_t generazione) const;
    void conferma(Passo&& passo);
    ChiaveNonce per_generazione(LeafIndex foglia, TipoChiave tipo, std::uint32_t generazione);

    void scrivi(Writer& w) const;
    static SecretTree leggi(Reader& r);

private:
    SecretTree() = default;
    Ratchet& ratchet(LeafIndex foglia, TipoChiave tipo);
    // The leaf's two ratchets from the nearest held ancestor secret, without touching the
    // tree: which node secrets that consumes and which sibling secrets it leaves.
    std::pair<Ratchet, Ratchet> deriva_foglia(LeafIndex foglia, std::vector<NodeIndex>& consumati,
                                              std::vector<std::pair<NodeIndex, Bytes>>& derivati) const;
    ChiaveNonce avanza(Ratchet& r) const;
    ChiaveNonce fino_a(Ratchet& r, std::uint32_t generazione) const;

    std::uint32_t foglie_ = 0;
    LimitiRatchet limiti_;
    std::map<NodeIndex, Bytes> segreti_;  // node secrets not yet consumed
    std::map<std::pair<LeafIndex, TipoChiave>, Ratchet> ratchet_;
};

class ErroreRatchet : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Key and nonce that protect a PrivateMessage's sender data.
Bytes chiave_dati_mittente(cripto::ByteView sender_data_secret, cripto::ByteView ciphertext);
Bytes nonce_dati_mittente(cripto::ByteView sender_data_secret, cripto::ByteView ciphertext);

}  // namespace mls
