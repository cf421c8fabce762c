/*
 * Keeps the MLS entries in an ordered map and turns them into one flat byte image and back.
 * Encoding walks the map in key order, so equal contents give equal bytes. Decoding reads the
 * image through a cursor that checks each length against what is left and throws before reading
 * past the end.
 */
#include "archivio/mls_store.h"

#include "archivio/errore_archivio.h"

namespace archivio {

namespace {

// Keeps the low 32 bits, highest byte first: 258 becomes 00 00 01 02.
void put_u32(Bytes& out, std::size_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

class Reader {
public:
    explicit Reader(ByteView data) : data_(data) {}
    std::uint32_t u32() {
        auto bytes = take(4);
        return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
               bytes[3];
    }
    // The view points into the caller's buffer and is usable only while that buffer lives.
    ByteView take(std::size_t count) {
        if (count > data_.size()) throw ErroreArchivio("archivio MLS danneggiato");
        auto out = data_.first(count);
        data_ = data_.subspan(count);
        return out;
    }

private:
    ByteView data_;
};

}  // namespace

const Bytes* MlsKeyStore::get(const Bytes& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<Bytes> MlsKeyStore::leggi(const Bytes& chiave) const {
    const Bytes* value = get(chiave);
    return value ? std::optional<Bytes>(*value) : std::nullopt;
}

void MlsKeyStore::put(Bytes key, Bytes value) { entries_[std::move(key)] = std::move(value); }

void MlsKeyStore::erase(const Bytes& key) { entries_.erase(key); }

Bytes MlsKeyStore::encode() const {
    // Four bytes of count, then eight of lengths per entry: one 3-byte key with a 5-byte value
    // takes 20.
    std::size_t total = 4;
    for (const auto& [key, value] : entries_) total += 8 + key.size() + value.size();
    Bytes out;
    out.reserve(total);
    put_u32(out, entries_.size());
    for (const auto& [key, value] : entries_) {
        put_u32(out, key.size());
        out.insert(out.end(), key.begin(), key.end());
        put_u32(out, value.size());
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

MlsKeyStore MlsKeyStore::decode(ByteView file) {
    Reader in(file);
    MlsKeyStore store;
    for (std::uint32_t count = in.u32(); count > 0; --count) {
        auto key = in.take(in.u32());
        auto value = in.take(in.u32());
        // A repeated key keeps its last value.
        store.entries_[Bytes(key.begin(), key.end())] = Bytes(value.begin(), value.end());
    }
    return store;
}

}  // namespace archivio
