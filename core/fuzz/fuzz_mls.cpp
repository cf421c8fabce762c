// libFuzzer over MLS decoding: whatever decodes must re-encode to the same bytes, and a
// decoded ratchet tree goes through the tree checks and hashes. Input: one selector byte, then data.
#include <cstdint>
#include <cstdlib>

#include "mls/albero.h"
#include "mls/strutture.h"

namespace {

template <class T>
void giro(cripto::ByteView data) {
    try {
        T value = mls::decodifica<T>(data);
        if (mls::codifica(value) != mls::Bytes(data.begin(), data.end())) std::abort();
    } catch (const mls::ErroreCodifica&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    cripto::ByteView input(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: giro<mls::MLSMessage>(input); break;
        case 2: giro<mls::Commit>(input); break;
        case 3: giro<mls::GroupSecrets>(input); break;
        default:
            try {
                auto albero = mls::Albero::da_byte(input);
                albero.hash_albero();
                // Bounds-safe even on a tree that the structural checks would refuse.
                try {
                    albero.hash_genitori_validi();
                } catch (const mls::ErroreAlbero&) {
                }
                albero.firme_foglie_valide({});
                albero.valida_struttura();
            } catch (const mls::ErroreCodifica&) {
            } catch (const mls::ErroreAlbero&) {
            }
    }
    return 0;
}
