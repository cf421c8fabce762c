/*
 * Ties a device's MLS signature key to an account. The signing seed is kept in the MLS key store,
 * credenziale writes the identity that goes into a credential, and leggi_membro reads such an
 * identity back and checks it. The identity is either the bare account id or four fields joined by
 * "|": account, device, account key and certificate. Writer and reader must agree on this layout,
 * and signer and verifier on the bytes from messaggio_certificato.
 */
#include "identita_mls.h"

#include <algorithm>

#include "chiamata.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"

namespace identita {
namespace {

// The seed is looked up under exactly these bytes; with another text, seeds already stored would
// no longer be found.
const Bytes chiave_seme = cripto::to_bytes("identita/firma");

// Upper-case digits are refused, so each value has a single accepted spelling.
bool esadecimale(std::string_view s, std::size_t lunghezza) {
    return s.size() == lunghezza &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool utf8_valido(ByteView b) {
    for (std::size_t i = 0; i < b.size();) {
        const std::uint8_t c = b[i];
        // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes. A stray
        // continuation byte gives 0 and is refused.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Must come before the reads of b[i + k] below, which rely on the whole sequence being
        // inside the buffer.
        if (n == 0 || i + n > b.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((b[i + k] >> 6) != 2) return false;
        // These three checks refuse overlong forms (C0 80 for NUL), the surrogates U+D800 to
        // U+DFFF, and anything above U+10FFFF, whose last valid sequence begins F4 8F.
        if (n == 2 && c < 0xc2) return false;
        if (n == 3 && ((c == 0xe0 && b[i + 1] < 0xa0) || (c == 0xed && b[i + 1] >= 0xa0))) return false;
        if (n == 4 && ((c == 0xf0 && b[i + 1] < 0x90) || c > 0xf4 || (c == 0xf4 && b[i + 1] >= 0x90))) return false;
        i += n;
    }
    return true;
}

std::optional<Bytes> da_hex(std::string_view s, std::size_t byte) {
    if (!esadecimale(s, byte * 2)) return std::nullopt;
    return cripto::from_hex(s);
}

}  // namespace

bool ha_seme_firma(const archivio::MlsKeyStore& mls) { return mls.get(chiave_seme) != nullptr; }

// Throws both when the seed is absent and when its size is wrong, whereas ha_seme_firma only tells
// whether an entry exists.
Bytes seme_firma(const archivio::MlsKeyStore& mls) {
    const Bytes* seme = mls.get(chiave_seme);
    if (!seme) throw ErroreChiamata("identità mancante", 0);
    if (seme->size() != cripto::ed25519_seed_size) throw ErroreChiamata("chiave di identità non trovata nell'archivio", 0);
    return *seme;
}

void salva_seme_firma(archivio::MlsKeyStore& mls, ByteView seme) { mls.put(chiave_seme, Bytes(seme.begin(), seme.end())); }

// The key goes in raw and last, so a "|" byte inside it cannot be confused with a separator. Any
// change to this layout makes existing certificates fail to verify.
Bytes messaggio_certificato(std::string_view account, std::string_view dispositivo, ByteView chiave_firma_mls) {
    std::string testo = "orvena-chat/dispositivo/v1|";
    testo.append(account).append("|").append(dispositivo).append("|");
    Bytes m(testo.size() + chiave_firma_mls.size());
    std::copy(testo.begin(), testo.end(), m.begin());
    std::copy(chiave_firma_mls.begin(), chiave_firma_mls.end(), m.begin() + static_cast<std::ptrdiff_t>(testo.size()));
    return m;
}

mls::Credential credenziale(const archivio::StatoNucleo& stato) {
    if (!stato.id || stato.id->empty()) throw ErroreChiamata("account mancante", 0);
    std::string testo = *stato.id;
    // The three device fields go in together or not at all, since leggi_membro refuses any count
    // other than one or four.
    if (stato.dispositivo && stato.chiave_account && stato.certificato)
        testo += "|" + *stato.dispositivo + "|" + cripto::to_hex(*stato.chiave_account) + "|" + *stato.certificato;
    mls::Credential c;
    c.identity = cripto::to_bytes(testo);
    return c;
}

std::optional<MembroLetto> leggi_membro(const mls::Credential& c, ByteView chiave_firma_foglia) {
    if (c.credential_type != mls::TipoCredenziale::basic || !utf8_valido(c.identity)) return std::nullopt;
    const std::string testo(c.identity.begin(), c.identity.end());
    std::vector<std::string> campi;
    // Empty fields are kept: "a||b" gives three fields, and a trailing "|" adds an empty one.
    for (std::size_t inizio = 0;;) {
        const auto fine = testo.find('|', inizio);
        campi.push_back(testo.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio));
        if (fine == std::string::npos) break;
        inizio = fine + 1;
    }
    // A bare account id has no certificate to check: the device becomes "-" and the leaf's own
    // signature key is returned as the account key.
    if (campi.size() == 1) {
        if (campi[0].empty()) return std::nullopt;
        return MembroLetto{campi[0], "-", Bytes(chiave_firma_foglia.begin(), chiave_firma_foglia.end())};
    }
    if (campi.size() != 4 || campi[0].empty() || !esadecimale(campi[1], 16)) return std::nullopt;
    auto chiave_account = da_hex(campi[2], cripto::ed25519_public_size);
    auto certificato = da_hex(campi[3], cripto::ed25519_signature_size);
    if (!chiave_account || !certificato) return std::nullopt;
    // The signed message is rebuilt with the key of this leaf, so a certificate copied to a leaf
    // with another key does not verify.
    try {
        if (!cripto::ed25519_verify(*chiave_account, messaggio_certificato(campi[0], campi[1], chiave_firma_foglia),
                                    *certificato))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // not a usable public key
    }
    return MembroLetto{campi[0], campi[1], std::move(*chiave_account)};
}

}  // namespace identita
