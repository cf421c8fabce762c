// An MLS group as one member sees it (RFC 9420, section 12): creating it, commits that
// add and remove members (held pending until merged), processing others' commits,
// application messages, joining from a Welcome, past epochs for late messages, and the
// whole state as bytes for the key store.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "mls/framing.h"
#include "mls/key_package.h"
#include "mls/treekem.h"
#include "mls/validazione.h"
#include "mls/welcome.h"

namespace mls {

class ErroreGruppo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Politica {
    std::size_t blocco_padding = 256;
    LimitiRatchet limiti{5, 1000};
    std::size_t epoche_passate = 5;
    // Our profile takes ciphertext only; interoperation may allow PublicMessage handshakes.
    bool solo_cifrati = true;
    // Not stored with the group: the profile states them again at every load.
    std::size_t foglie_massime = elementi_massimi;          // the widest tree a group may have
    std::shared_ptr<const Autenticazione> autenticazione;  // the default one when empty
};

// Proposals of others kept for the epoch's commit: beyond this they are refused.
inline constexpr std::size_t proposte_per_epoca = 256;

// What a joiner may need beyond the Welcome: the tree when the Welcome does not carry
// it, and the values of external PSKs by psk_id.
struct OpzioniIngresso {
    std::optional<RatchetTree> albero;
    std::map<Bytes, Bytes> psk_esterne;
};

struct Membro {
    LeafIndex indice;
    Credential credenziale;
    Bytes chiave_firma;
    Bytes chiave_cifratura;  // the leaf's HPKE key: a new one means a new key package or path
};

struct CommitCreato {
    MLSMessage commit;               // a PrivateMessage of the current epoch
    std::optional<MLSMessage> welcome;  // when members were added
};

struct Elaborato {
    enum class Tipo { applicazione, proposta, commit } tipo;
    LeafIndex mittente = 0;
    Bytes dati;            // application data
    bool rimosso = false;  // the commit removed this member
};

// Every public function either succeeds or throws ErroreGruppo, leaving the group as it
// was (what a commit removing us does is the one change, reported in `Elaborato`).
class Gruppo {
public:
    static Gruppo crea(Bytes group_id, const Credential& credenziale, cripto::ByteView signature_seed,
                       Politica politica = {}, cripto::RandomSource& casuale = cripto::system_random());
    // The ratchet tree comes from the Welcome's extension unless given. Whether we already
    // hold a group with this id is the caller's to check (it holds the key store).
    static Gruppo entra(const Welcome& welcome, const KeyPackagePrivato& mio, cripto::ByteView signature_seed,
                        std::uint64_t adesso_s, Politica politica = {}, const OpzioniIngresso& opzioni = {});

    // A commit with the given adds and removes, always with an update path. It stays
    // pending: `applica_in_sospeso` once the server accepted it, else `scarta_in_sospeso`.
    CommitCreato crea_commit(const std::vector<KeyPackage>& aggiunte, const std::vector<LeafIndex>& rimozioni,
                             std::uint64_t adesso_s, cripto::RandomSource& casuale = cripto::system_random());
    void applica_in_sospeso();
    void scarta_in_sospeso();
    bool in_sospeso() const { return sospeso_ != nullptr; }

    MLSMessage cifra(cripto::ByteView dati, cripto::RandomSource& casuale = cripto::system_random());
    // Application messages of this or a kept past epoch; commits of this epoch.
    Elaborato elabora(const MLSMessage& messaggio, std::uint64_t adesso_s);
    // Skips `n` generations of this member's application keys in the current epoch: a
    // state restored from an older copy then never sends under a key already used.
    void salta_invio(std::uint32_t n);
    // Receives generations up to `n` ahead (never fewer than the group allowed before).
    void accetta_distanza(std::uint32_t n);

    const Bytes& group_id() const { return contesto_.group_id; }
    std::uint64_t epoca() const { return contesto_.epoch; }
    LeafIndex indice() const { return io_; }
    // Who signed the Welcome this member joined by (its committer); not kept by serializza.
    LeafIndex firmatario_welcome() const { return firmatario_welcome_; }
    std::vector<Membro> membri() const;
    Bytes esporta(std::string_view label, cripto::ByteView context, std::uint16_t length) const;
    Bytes tree_hash() const { return contesto_.tree_hash; }
    const Bytes& epoch_authenticator() const { return epoch_authenticator_; }

    Bytes serializza() const;
    // The Authentication Service is not stored: the caller gives it again (the default
    // one when empty).
    static Gruppo carica(cripto::ByteView dati, std::shared_ptr<const Autenticazione> as = nullptr);

    Gruppo(const Gruppo& other);
    Gruppo& operator=(const Gruppo& other);
    Gruppo(Gruppo&&) noexcept = default;
    Gruppo& operator=(Gruppo&&) noexcept = default;
    ~Gruppo();

private:
    // Tests and fuzz targets play a member who crafts its own messages through this.
    friend struct Complice;
    using ChiaveFirma = std::array<std::uint8_t, 32>;
    using ChiaviFirma = std::vector<std::optional<ChiaveFirma>>;  // by leaf, in one allocation
    struct EpocaPassata {
        std::uint64_t epoca;
        SecretTree segreti;
        Bytes sender_data_secret;
        GroupContext contesto;
        ChiaviFirma chiavi_firma;
        Bytes resumption_psk;
    };
    static ChiaviFirma chiavi_firma(const Albero& albero);
    std::optional<Bytes> trova_psk(const PreSharedKeyID& id) const;
    Gruppo() = default;
    const Autenticazione& as() const;
    void nuova_epoca(const SegretiEpoca& segreti, Bytes confirmation_tag);
    static Gruppo entra_verificato(const Welcome& welcome, const KeyPackagePrivato& mio, cripto::ByteView signature_seed,
                                   const Politica& politica, const OpzioniIngresso& opzioni);
    CommitCreato crea_commit_verificato(const std::vector<KeyPackage>& aggiunte,
                                        const std::vector<LeafIndex>& rimozioni, std::uint64_t adesso_s,
                                        cripto::RandomSource& casuale);
    Elaborato elabora_verificato(const MLSMessage& messaggio, std::uint64_t adesso_s);
    static Gruppo carica_record(cripto::ByteView dati, std::shared_ptr<const Autenticazione> as, bool sospeso);
    PrivatoAperto apri(const PrivateMessage& m, const SecretTree& segreti, const Bytes& sender_data_secret,
                       const GroupContext& contesto, const Albero* albero, const ChiaviFirma* chiavi) const;
    Elaborato elabora_commit(const AuthenticatedContent& a, const Bytes* codificato,
                             std::optional<SecretTree::Passo> passo, std::uint64_t adesso_s);

    Politica politica_;
    GroupContext contesto_;
    Bytes interim_;
    Albero albero_;
    LeafIndex io_ = 0;
    LeafIndex firmatario_welcome_ = 0;
    Bytes firma_seed_;
    ChiaviNodi chiavi_;
    Bytes init_secret_;
    Bytes sender_data_secret_;
    Bytes exporter_secret_;
    Bytes membership_key_;
    Bytes epoch_authenticator_;
    Bytes resumption_psk_;
    std::map<Bytes, std::pair<Proposal, LeafIndex>> proposte_;  // this epoch's, by ProposalRef
    std::map<Bytes, Bytes> psk_esterne_;                          // by psk_id
    std::optional<SecretTree> segreti_;
    std::deque<EpocaPassata> passate_;
    std::unique_ptr<Gruppo> sospeso_;
};

}  // namespace mls
