/*
 * Checks that decide whether a leaf, a GroupContext's extensions or a whole tree may be used in a
 * group; a failed check in the valida functions throws ErroreValidazione. EstensioniGruppo::leggi
 * turns serialised extensions into a list plus the required capabilities, and valida_capacita then
 * holds the tree's leaves against that result. valida_foglia looks at one leaf's origin, keys,
 * credential, lifetime and signature but not at its capabilities, which valida_capacita_foglia
 * covers. Credential decisions go through Autenticazione, whose virtual methods an application can
 * override.
 */
#include "mls/validazione.h"

#include <algorithm>
#include <set>

#include "cripto/curve25519.h"

namespace mls {

namespace {

bool contiene(const std::vector<std::uint16_t>& lista, std::uint16_t v) {
    return std::find(lista.begin(), lista.end(), v) != lista.end();
}

// Types RFC 9420 defines: assumed supported by everyone and never listed.
bool estensione_predefinita(std::uint16_t tipo) { return tipo >= 1 && tipo <= 5; }
bool proposta_predefinita(std::uint16_t tipo) { return tipo >= 1 && tipo <= 7; }

// insert reports false in `second` for a type already seen, so the second extension of a type
// throws even if its data is identical.
void tipi_unici(const std::vector<Extension>& lista) {
    std::set<std::uint16_t> visti;
    for (const auto& e : lista)
        if (!visti.insert(e.extension_type).second) throw ErroreValidazione("estensione ripetuta");
}

}  // namespace

// The signature key is ignored here: an application that binds identities to keys has to override
// this method.
bool Autenticazione::credenziale_valida(const Credential& c, cripto::ByteView) const {
    return c.credential_type == TipoCredenziale::basic && !c.identity.empty();
}

// The signature key is not compared, so a member can change it and keep its place as long as the
// credential stays the same.
bool Autenticazione::successore_valido(const LeafNode& prima, const LeafNode& dopo) const {
    return prima.credential.credential_type == dopo.credential.credential_type &&
           prima.credential.identity == dopo.credential.identity &&
           prima.credential.certificates == dopo.credential.certificates;
}

std::shared_ptr<const Autenticazione> autenticazione_predefinita() {
    // Built on the first call, which C++ makes thread-safe, and then shared by all callers; the
    // object is const and has no fields.
    static const auto predefinita = std::make_shared<const Autenticazione>();
    return predefinita;
}

EstensioniGruppo EstensioniGruppo::leggi(cripto::ByteView serializzate) {
    EstensioniGruppo out;
    Reader r(serializzate);
    // The input is a plain run of extensions without an outer length, so reading goes on until the
    // bytes end; empty input gives empty lists. The size test comes before the read, so the list
    // cannot grow past elementi_massimi.
    while (!r.empty()) {
        if (out.lista.size() >= elementi_massimi) throw ErroreValidazione("troppe estensioni del gruppo");
        out.lista.push_back(Extension::leggi(r));
    }
    // Runs before the loop below so that required_capabilities occurs at most once and `richieste`
    // is filled from a single extension.
    tipi_unici(out.lista);
    for (const auto& e : out.lista) {
        // Narrower than the default range: estensione_ratchet_tree (2) lies within 1 to 5 but is
        // still refused as a GroupContext extension.
        if (e.extension_type != estensione_application_id && e.extension_type != estensione_required_capabilities)
            throw ErroreValidazione("estensione del gruppo non supportata");
        if (e.extension_type == estensione_required_capabilities) {
            // The data is three lists in a fixed order: extensions, proposals, credentials.
            // Swapping two reads would still parse but check the numbers against the wrong range.
            // Bytes left after the third list are refused.
            Reader rc(e.extension_data);
            out.richieste.estensioni = leggi_u16(rc);
            out.richieste.proposte = leggi_u16(rc);
            out.richieste.credenziali = leggi_u16(rc);
            rc.expect_end();
            for (auto t : out.richieste.estensioni)
                if (!estensione_predefinita(t)) throw ErroreValidazione("estensione richiesta non supportata");
            for (auto t : out.richieste.proposte)
                if (!proposta_predefinita(t)) throw ErroreValidazione("proposta richiesta non supportata");
            for (auto t : out.richieste.credenziali)
                if (t != static_cast<std::uint16_t>(TipoCredenziale::basic))
                    throw ErroreValidazione("credenziale richiesta non supportata");
        }
    }
    return out;
}

// The tests stop at the first failure, with the signature last, after the key length and the
// credential have passed. The caller names the origin it expects, so a leaf made for a key package
// cannot stand in for an update or a commit.
void valida_foglia(const LeafNode& foglia, OrigineFoglia attesa, cripto::ByteView group_id, LeafIndex indice,
                   std::optional<std::uint64_t> adesso_s, const Autenticazione& as) {
    if (foglia.leaf_node_source != attesa) throw ErroreValidazione("origine della foglia non valida");
    if (cripto::x25519_public_unusable(foglia.encryption_key))
        throw ErroreValidazione("chiave di cifratura della foglia non valida");
    if (foglia.signature_key.size() != cripto::ed25519_public_size)
        throw ErroreValidazione("chiave di firma della foglia non valida");
    if (!as.credenziale_valida(foglia.credential, foglia.signature_key))
        throw ErroreValidazione("credenziale della foglia non valida");
    // Only key-package leaves are tested, and only when the caller passes a time. Both ends are
    // inclusive: with not_before 100 and not_after 200, the times 100 and 200 pass while 99 and
    // 201 throw.
    if (attesa == OrigineFoglia::key_package && adesso_s &&
        (*adesso_s < foglia.lifetime.not_before || *adesso_s > foglia.lifetime.not_after))
        throw ErroreValidazione("foglia scaduta o non ancora valida");
    if (!firma_foglia_valida(foglia, group_id, indice)) throw ErroreValidazione("firma della foglia non valida");
}

void valida_capacita_foglia(const LeafNode& f) {
    const Capabilities& c = f.capabilities;
    if (!contiene(c.versions, versione_mls10) || !contiene(c.cipher_suites, suite_1))
        throw ErroreValidazione("la foglia non supporta la versione o la suite del gruppo");
    if (!contiene(c.credentials, static_cast<std::uint16_t>(f.credential.credential_type)))
        throw ErroreValidazione("la foglia non supporta il proprio tipo di credenziale");
    tipi_unici(f.extensions);
    // Types 1 to 5 need no entry in the capabilities; an extension of type 6 throws unless the
    // leaf lists 6.
    for (const auto& e : f.extensions)
        if (!estensione_predefinita(e.extension_type) && !contiene(c.extensions, e.extension_type))
            throw ErroreValidazione("estensione della foglia non dichiarata nelle capacità");
}

// Needs two passes: a leaf must support the credential types of all the others, including those at
// higher indices, so the set has to be complete before the first leaf is judged. Blank leaves are
// skipped in both.
void valida_capacita(const Albero& albero, const EstensioniGruppo& estensioni) {
    std::set<std::uint16_t> in_uso;
    for (LeafIndex i = 0; i < albero.foglie(); ++i)
        if (const LeafNode* f = albero.foglia(i)) in_uso.insert(static_cast<std::uint16_t>(f->credential.credential_type));
    for (LeafIndex i = 0; i < albero.foglie(); ++i) {
        const LeafNode* f = albero.foglia(i);
        if (!f) continue;
        valida_capacita_foglia(*f);
        const Capabilities& c = f->capabilities;
        for (auto t : in_uso)
            if (!contiene(c.credentials, t)) throw ErroreValidazione("un membro non supporta un tipo di credenziale in uso");
        // Credential types have no default range, so even basic must be listed by the leaf, unlike
        // the extensions and proposals below.
        for (auto t : estensioni.richieste.credenziali)
            if (!contiene(c.credentials, t)) throw ErroreValidazione("un membro non ha le capacità richieste");
        for (auto t : estensioni.richieste.estensioni)
            if (!estensione_predefinita(t) && !contiene(c.extensions, t))
                throw ErroreValidazione("un membro non ha le capacità richieste");
        for (auto t : estensioni.richieste.proposte)
            if (!proposta_predefinita(t) && !contiene(c.proposals, t))
                throw ErroreValidazione("un membro non ha le capacità richieste");
        for (const auto& e : estensioni.lista)
            if (!estensione_predefinita(e.extension_type) && !contiene(c.extensions, e.extension_type))
                throw ErroreValidazione("un membro non supporta un'estensione del gruppo");
    }
}

}  // namespace mls
