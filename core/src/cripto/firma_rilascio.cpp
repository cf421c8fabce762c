/*
 * Reads a release public key and a detached signature from small text files and checks them with
 * Ed25519. The key is parsed first, the signature file is then verified against it, and the result
 * is finally checked against the digest of the released file. The middle step proves the comment
 * and its signature belong together but says nothing yet about the file itself.
 */
#include "cripto/firma_rilascio.h"

#include <vector>

#include "cripto/compare.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"

namespace cripto {
namespace {

constexpr std::string_view commento_libero = "untrusted comment: ";
constexpr std::string_view commento_fidato = "trusted comment: ";
constexpr std::size_t riga_massima = 1024;

// The lines of a small text file; a final line break is optional, a CR before it is dropped.
std::vector<std::string_view> righe(std::string_view testo) {
    // The limit is 8 * 1024 = 8192 bytes for the whole text, not for a line.
    if (testo.size() > 8 * riga_massima) throw CryptoError("file di firma troppo grande");
    std::vector<std::string_view> out;
    // "a\nb\n" gives two lines, but "a\n\n" gives "a" and an empty one, so an extra blank line
    // breaks the callers' line counts.
    while (!testo.empty()) {
        auto fine = testo.find('\n');
        auto riga = testo.substr(0, fine);
        if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
        out.push_back(riga);
        testo = fine == std::string_view::npos ? std::string_view{} : testo.substr(fine + 1);
    }
    return out;
}

void richiedi(bool ok, const char* errore) {
    if (!ok) throw CryptoError(errore);
}

// "<2 bytes of algorithm><8 bytes of key id><rest>", the rest of the given size.
Bytes campo(std::string_view base64, std::string_view algoritmo, std::size_t resto, const char* errore) {
    Bytes b = from_base64(base64);
    // The size is tested first, so the two algorithm bytes exist when they are read. A key must
    // decode to 2 + 8 + 32 = 42 bytes, a signature to 2 + 8 + 64 = 74.
    richiedi(b.size() == 2 + id_chiave_rilascio_size + resto &&
                 std::string_view(reinterpret_cast<const char*>(b.data()), 2) == algoritmo,
             errore);
    return b;
}

}  // namespace

ChiaveRilascio leggi_chiave_rilascio(std::string_view file) {
    const auto r = righe(file);
    richiedi(r.size() == 2 && r[0].starts_with(commento_libero), "chiave di rilascio non valida");
    const Bytes b = campo(r[1], "Ed", ed25519_public_size, "chiave di rilascio non valida");
    return {Bytes(b.begin() + 2, b.begin() + 10), Bytes(b.begin() + 10, b.end())};
}

FirmaRilascio verifica_firma_rilascio(const ChiaveRilascio& chiave, std::string_view file) {
    const auto r = righe(file);
    richiedi(r.size() == 4 && r[0].starts_with(commento_libero) && r[2].starts_with(commento_fidato),
             "firma non valida");
    const Bytes b = campo(r[1], "ED", ed25519_signature_size, "firma non valida o senza prehash");
    // The id only says which key is meant and gives a clearer error; the proof is the signature
    // check below.
    richiedi(constant_time_equal(ByteView(b).subspan(2, id_chiave_rilascio_size), chiave.id), "firma di un'altra chiave");
    FirmaRilascio out{Bytes(b.begin() + 10, b.end()), std::string(r[2].substr(commento_fidato.size()))};
    const Bytes globale = from_base64(r[3]);
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix
    // or line ending. A global signature of the wrong length makes ed25519_verify return false and
    // ends here too.
    richiedi(ed25519_verify(chiave.pubblica, concat({out.firma, as_bytes(out.commento)}), globale),
             "firma del commento non valida");
    return out;
}

bool verifica_file_rilascio(const ChiaveRilascio& chiave, const FirmaRilascio& firma, ByteView digest) {
    // A digest of another length is simply not covered: false, without trying the signature.
    return digest.size() == 64 && ed25519_verify(chiave.pubblica, digest, firma.firma);
}

}  // namespace cripto
