#include "mls/key_package.h"

#include <algorithm>

#include "cripto/curve25519.h"
#include "cripto/hpke.h"
#include "mls/albero.h"
#include "mls/labels.h"

namespace mls {

Capabilities capacita_predefinite() {
    Capabilities c;
    c.versions = {versione_mls10};
    c.cipher_suites = {suite_1};
    c.credentials = {static_cast<std::uint16_t>(TipoCredenziale::basic)};
    return c;
}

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
    firma_foglia(leaf, signature_seed, {}, 0);

    out.kp.init_key = std::move(init.public_key);
    out.kp.signature = sign_with_label(signature_seed, "KeyPackageTBS", key_package_tbs(out.kp));
    return out;
}

void valida_key_package(const KeyPackage& kp, std::uint64_t adesso_s) {
    if (kp.version != versione_mls10) throw ErroreKeyPackage("versione del key package non supportata");
    if (kp.cipher_suite != suite_1) throw ErroreKeyPackage("suite del key package non supportata");
    const LeafNode& leaf = kp.leaf_node;
    bool firma_ok = false;
    try {
        firma_ok = verify_with_label(leaf.signature_key, "KeyPackageTBS", key_package_tbs(kp), kp.signature);
    } catch (const cripto::CryptoError&) {
    }
    if (!firma_ok) throw ErroreKeyPackage("firma del key package non valida");
    if (leaf.leaf_node_source != OrigineFoglia::key_package) throw ErroreKeyPackage("foglia non da key package");
    if (adesso_s < leaf.lifetime.not_before || adesso_s > leaf.lifetime.not_after)
        throw ErroreKeyPackage("key package scaduto o non ancora valido");
    if (!firma_foglia_valida(leaf, {}, 0)) throw ErroreKeyPackage("firma della foglia non valida");
    auto supporta = [](const std::vector<std::uint16_t>& list, std::uint16_t v) {
        return std::find(list.begin(), list.end(), v) != list.end();
    };
    if (!supporta(leaf.capabilities.versions, versione_mls10) || !supporta(leaf.capabilities.cipher_suites, suite_1) ||
        !supporta(leaf.capabilities.credentials, static_cast<std::uint16_t>(leaf.credential.credential_type)))
        throw ErroreKeyPackage("capacità della foglia insufficienti");
    if (kp.init_key == leaf.encryption_key) throw ErroreKeyPackage("chiave init uguale alla chiave di cifratura");
    if (kp.init_key.size() != 32 || leaf.encryption_key.size() != 32 || leaf.signature_key.size() != 32)
        throw ErroreKeyPackage("chiavi del key package di lunghezza non valida");
}

}  // namespace mls
