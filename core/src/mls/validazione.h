// What a leaf, a key package and a group's extensions must satisfy before they enter a
// group (RFC 9420, sections 5.3.1, 7.3, 10.1, 11.1, 13.4), and the Authentication
// Service hook through which the application decides whose credential is whose.
#pragma once

#include <memory>
#include <optional>

#include "mls/albero.h"

namespace mls {

class ErroreValidazione : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's Authentication Service. The default takes any basic credential with
// a non-empty identity and lets a leaf be replaced only by one with the same credential.
class Autenticazione {
public:
    virtual ~Autenticazione() = default;
    // The credential names a member and is bound to the leaf's signature key.
    virtual bool credenziale_valida(const Credential& credenziale, cripto::ByteView chiave_firma) const;
    // `dopo` may take the place of `prima` in the same leaf (an Update, a commit path).
    virtual bool successore_valido(const LeafNode& prima, const LeafNode& dopo) const;
};

std::shared_ptr<const Autenticazione> autenticazione_predefinita();

inline constexpr std::uint16_t estensione_application_id = 0x0001;
inline constexpr std::uint16_t estensione_ratchet_tree = 0x0002;
inline constexpr std::uint16_t estensione_required_capabilities = 0x0003;

struct CapacitaRichieste {
    std::vector<std::uint16_t> estensioni, proposte, credenziali;
};

// The GroupContext's extensions, read and checked: each type once, each one this
// implementation supports, required_capabilities understood.
struct EstensioniGruppo {
    std::vector<Extension> lista;
    CapacitaRichieste richieste;
    static EstensioniGruppo leggi(cripto::ByteView serializzate);
};

// A leaf that enters the group now: credential (through `as`), signature, source, and
// for key-package leaves the lifetime at `adesso_s`. `group_id`/`indice` sign the
// update and commit sources.
void valida_foglia(const LeafNode& foglia, OrigineFoglia attesa, cripto::ByteView group_id, LeafIndex indice,
                   std::optional<std::uint64_t> adesso_s, const Autenticazione& as);

// One leaf on its own: MLS 1.0 and suite 1 supported, its own credential type listed,
// its extensions each once and listed in its capabilities.
void valida_capacita_foglia(const LeafNode& foglia);

// Every leaf against the group: version and suite, the credential types in use (each
// supported by every member), required capabilities, the GroupContext's non-default
// extensions, the leaf's own extensions listed in its capabilities.
void valida_capacita(const Albero& albero, const EstensioniGruppo& estensioni);

}  // namespace mls
