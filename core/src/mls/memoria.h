// Where the MLS state lives: a key/value storage of bytes to bytes. The archive's MLS key
// store (mls.bin) is one; groups and the private parts of key packages are kept in it.
#pragma once

#include <optional>

#include "mls/gruppo.h"

namespace mls {

class MemoriaChiavi {
public:
    virtual ~MemoriaChiavi() = default;
    virtual std::optional<Bytes> leggi(const Bytes& chiave) const = 0;
    virtual void scrivi(Bytes chiave, Bytes valore) = 0;
    virtual void cancella(const Bytes& chiave) = 0;
};

void salva_gruppo(MemoriaChiavi& memoria, const Gruppo& gruppo);
// The Authentication Service is the caller's (the default one when empty).
std::optional<Gruppo> carica_gruppo(const MemoriaChiavi& memoria, cripto::ByteView group_id,
                                    std::shared_ptr<const Autenticazione> as = nullptr);
bool ha_gruppo(const MemoriaChiavi& memoria, cripto::ByteView group_id);
void cancella_gruppo(MemoriaChiavi& memoria, cripto::ByteView group_id);

// The private keys of a published key package, until a Welcome uses it (once: the
// caller deletes it after joining).
void salva_key_package(MemoriaChiavi& memoria, const KeyPackagePrivato& kp);
std::optional<KeyPackagePrivato> leggi_key_package(const MemoriaChiavi& memoria, cripto::ByteView riferimento);
void cancella_key_package(MemoriaChiavi& memoria, cripto::ByteView riferimento);

}  // namespace mls
