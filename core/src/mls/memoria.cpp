/*
 * Stores groups and private key packages as byte strings in a MemoriaChiavi. Saving and lookup
 * build their storage key with the same helper, from a group id or a key package reference. A
 * missing entry comes back as nullopt.
 */
#include "mls/memoria.h"

namespace mls {

namespace {

// The prefix keeps the two kinds of entry apart even when a group id and a reference have equal
// bytes.
Bytes chiave(const char* prefisso, cripto::ByteView id) {
    return cripto::concat({cripto::as_bytes(prefisso), id});
}

}  // namespace

void salva_gruppo(MemoriaChiavi& memoria, const Gruppo& gruppo) {
    memoria.scrivi(chiave("gruppo/", gruppo.group_id()), gruppo.serializza());
}

std::optional<Gruppo> carica_gruppo(const MemoriaChiavi& memoria, cripto::ByteView group_id,
                                    std::shared_ptr<const Autenticazione> as) {
    auto dati = memoria.leggi(chiave("gruppo/", group_id));
    if (!dati) return std::nullopt;
    return Gruppo::carica(*dati, std::move(as));
}

bool ha_gruppo(const MemoriaChiavi& memoria, cripto::ByteView group_id) {
    return memoria.leggi(chiave("gruppo/", group_id)).has_value();
}

void cancella_gruppo(MemoriaChiavi& memoria, cripto::ByteView group_id) { memoria.cancella(chiave("gruppo/", group_id)); }

void salva_key_package(MemoriaChiavi& memoria, const KeyPackagePrivato& kp) {
    Writer w;
    w.vector(codifica(kp.kp));
    w.vector(kp.init_priv);
    w.vector(kp.encryption_priv);
    // The reference is computed from the public key package, so a Welcome naming it leads back to
    // these private keys.
    memoria.scrivi(chiave("key-package/", riferimento_key_package(kp.kp)), w.take());
}

std::optional<KeyPackagePrivato> leggi_key_package(const MemoriaChiavi& memoria, cripto::ByteView riferimento) {
    auto dati = memoria.leggi(chiave("key-package/", riferimento));
    if (!dati) return std::nullopt;
    Reader r(*dati);
    KeyPackagePrivato out;
    out.kp = decodifica<KeyPackage>(r.vector());
    out.init_priv = r.vector();
    out.encryption_priv = r.vector();
    // Bytes left over mean the entry is not in the form salva_key_package writes.
    r.expect_end();
    return out;
}

void cancella_key_package(MemoriaChiavi& memoria, cripto::ByteView riferimento) {
    memoria.cancella(chiave("key-package/", riferimento));
}

}  // namespace mls
