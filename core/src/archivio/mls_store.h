// The MLS key store: the MLS library's key/value storage, kept as `mls.bin`.
#pragma once

#include <map>

#include "cripto/bytes.h"
#include "mls/memoria.h"

namespace archivio {

using cripto::Bytes;
using cripto::ByteView;

// The MLS library's storage, kept by the archive.
class MlsKeyStore : public mls::MemoriaChiavi {
public:
    const Bytes* get(const Bytes& key) const;
    void put(Bytes key, Bytes value);
    void erase(const Bytes& key);
    std::optional<Bytes> leggi(const Bytes& chiave) const override;
    void scrivi(Bytes chiave, Bytes valore) override { put(std::move(chiave), std::move(valore)); }
    void cancella(const Bytes& chiave) override { erase(chiave); }
    std::size_t size() const { return entries_.size(); }

    // mls.bin: u32 count, then per entry u32 key length, key, u32 value length, value,
    // all big-endian. Bytes after the last entry are ignored.
    Bytes encode() const;
    // Throws ErroreArchivio("archivio MLS danneggiato") on a truncated file.
    static MlsKeyStore decode(ByteView file);

private:
    std::map<Bytes, Bytes> entries_;
};

}  // namespace archivio
