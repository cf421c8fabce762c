// The secret tree (RFC 9420, section 9): per-leaf hash ratchets for handshake and
// application content, derived lazily from the epoch's encryption secret, with the
// deletion schedule: a used secret or key is erased.
#pragma once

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

class SecretTree {
public:
    SecretTree(cripto::ByteView encryption_secret, std::uint32_t foglie, LimitiRatchet limiti = {});

    // The next key of one's own leaf, for sending.
    ChiaveNonce prossima(LeafIndex foglia, TipoChiave tipo);
    // The key of a received generation: each key is handed out once; a generation that
    // is too old, already used or too far ahead is an ErroreRatchet.
    ChiaveNonce per_generazione(LeafIndex foglia, TipoChiave tipo, std::uint32_t generazione);

    void scrivi(Writer& w) const;
    static SecretTree leggi(Reader& r);

private:
    struct Ratchet {
        std::uint32_t generazione = 0;  // of `segreto`
        Bytes segreto;
        std::map<std::uint32_t, ChiaveNonce> saltate;
    };
    SecretTree() = default;
    Ratchet& ratchet(LeafIndex foglia, TipoChiave tipo);
    ChiaveNonce avanza(Ratchet& r);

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
