/*
 * Builds a member's signed key package together with its private keys, and checks key packages
 * before they are used. Creation and checking both get the signed bytes from `key_package_tbs`, so
 * a change to that encoding affects both sides at once. Successful checks are remembered per
 * thread by digest, which leaves only the lifetime to compare when the same bytes come back.
 */
#include "mls/key_package.h"

#include <algorithm>
#include <set>

#include "cripto/curve25519.h"
#include "cripto/hash.h"
#include "cripto/hpke.h"
#include "mls/albero.h"
#include "mls/labels.h"
#include "mls/validazione.h"

namespace mls {

Capabilities capacita_predefinite() {
    Capabilities c;
    c.versions = {versione_mls10};
    c.cipher_suites = {suite_1};
    c.credentials = {static_cast<std::uint16_t>(TipoCredenziale::basic)};
    return c;
}

// Covers the fields in wire order but leaves out `signature`, since a signature cannot cover
// itself. Changing the order or widths here makes existing signatures fail to verify.
Bytes key_package_tbs(const KeyPackage& kp) {
    Writer w;
    w.u16(kp.version);
    w.u16(kp.cipher_suite);
    w.vector(kp.init_key);
    kp.leaf_node.scrivi(w);
    w.vector_of([&](Writer& in) {
        for (const auto& e : kp.extensions) e.scrivi(in);
    });
    return w.take();
}

KeyPackagePrivato crea_key_package(const Credential& credenziale, cripto::ByteView signature_seed, Lifetime durata,
                                   cripto::RandomSource& casuale) {
    KeyPackagePrivato out;
    auto init = cripto::hpke::generate_key_pair(casuale);
    auto encryption = cripto::hpke::generate_key_pair(casuale);
    out.init_priv = std::move(init.private_key);
    out.encryption_priv = std::move(encryption.private_key);

    LeafNode& leaf = out.kp.leaf_node;
    leaf.encryption_key = std::move(encryption.public_key);
    leaf.signature_key = cripto::ed25519_from_seed(signature_seed).public_key;
    leaf.credential = credenziale;
    leaf.capabilities = capacita_predefinite();
    leaf.leaf_node_source = OrigineFoglia::key_package;
    leaf.lifetime = durata;
    // The leaf is signed first because the outer signature covers the whole encoded leaf; altering
    // the leaf after this point would invalidate both signatures.
    firma_foglia(leaf, signature_seed, {}, 0);

    out.kp.init_key = std::move(init.public_key);
    out.kp.signature = sign_with_label(signature_seed, "KeyPackageTBS", key_package_tbs(out.kp));
    return out;
}

namespace {

// A committer checks the key packages it fetched, then its commit checks them again: the
// second time, only the time window is looked at. Keyed by the digest of the whole
// encoding, so only the very same key package is spared the signature checks.
constexpr std::size_t max_gia_validati = 4096;
// One set per thread, so no lock is needed, but a package checked on one thread is checked in full
// on another.
thread_local std::set<Bytes> gia_validati;

}  // namespace

void valida_key_package(const KeyPackage& kp, std::uint64_t adesso_s) {
    const Bytes impronta = cripto::sha256(codifica(kp));
    if (gia_validati.contains(impronta)) {
        const Lifetime& durata = kp.leaf_node.lifetime;
        // Both bounds are inclusive: with a window of 100 to 200, times 100 and 200 pass and 201
        // throws.
        if (adesso_s < durata.not_before || adesso_s > durata.not_after)
            throw ErroreKeyPackage("foglia scaduta o non ancora valida");
        return;
    }
    if (kp.version != versione_mls10) throw ErroreKeyPackage("versione del key package non supportata");
    if (kp.cipher_suite != suite_1) throw ErroreKeyPackage("suite del key package non supportata");
    const LeafNode& leaf = kp.leaf_node;
    bool firma_ok = false;
    // A `CryptoError` during verification leaves `firma_ok` false, so callers get the same
    // ErroreKeyPackage as for a signature that does not match.
    try {
        firma_ok = verify_with_label(leaf.signature_key, "KeyPackageTBS", key_package_tbs(kp), kp.signature);
    } catch (const cripto::CryptoError&) {
    }
    if (!firma_ok) throw ErroreKeyPackage("firma del key package non valida");
    if (kp.init_key == leaf.encryption_key) throw ErroreKeyPackage("chiave init uguale alla chiave di cifratura");
    if (cripto::x25519_public_unusable(kp.init_key)) throw ErroreKeyPackage("chiave init del key package non valida");
    try {
        valida_foglia(leaf, OrigineFoglia::key_package, {}, 0, adesso_s, *autenticazione_predefinita());
        valida_capacita_foglia(leaf);
    } catch (const ErroreValidazione& e) {
        throw ErroreKeyPackage(e.what());
    }
    std::set<std::uint16_t> tipi;
    for (const auto& e : kp.extensions)
        if (!tipi.insert(e.extension_type).second) throw ErroreKeyPackage("estensione ripetuta nel key package");
    // Reached only when every check has passed, so failures are never remembered. At 4096 entries
    // the set is emptied and restarts with this one; forgotten packages merely go through the full
    // checks again.
    if (gia_validati.size() >= max_gia_validati) gia_validati.clear();
    gia_validati.insert(impronta);
}

}  // namespace mls
