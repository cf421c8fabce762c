/*
 * Turns this device's state into an MLS basic credential and reads a leaf's credential back into
 * account, device and account key. credenziale joins the fields with '|' and leggi_membro splits
 * on the same sign, so the two must change together. The authentication object given to the groups
 * passes its checks on to leggi_membro and keeps no state of its own. The signing seed sits in the
 * MLS key store under one fixed key.
 */
#include "profilo_mls/identita_mls.h"

#include <algorithm>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "nucleo/chiamata.h"
#include "vari/testo.h"

namespace identita {
namespace {

const Bytes chiave_seme = cripto::to_bytes("identita/firma");

std::optional<Bytes> da_hex(std::string_view s, std::size_t byte) {
    if (!testo::esadecimale(s, byte * 2)) return std::nullopt;
    return cripto::from_hex(s);
}

}  // namespace

// No '|' can pass, so an accepted id cannot shift the fields of a credential or of the
// certificate's message.
bool account_valido(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
}

bool ha_seme_firma(const archivio::MlsKeyStore& mls) { return mls.get(chiave_seme) != nullptr; }

Bytes seme_firma(const archivio::MlsKeyStore& mls) {
    const Bytes* seme = mls.get(chiave_seme);
    if (!seme) throw ErroreChiamata("identità mancante", 0);
    if (seme->size() != cripto::ed25519_seed_size) throw ErroreChiamata("chiave di identità non trovata nell'archivio", 0);
    return *seme;
}

void salva_seme_firma(archivio::MlsKeyStore& mls, ByteView seme) { mls.put(chiave_seme, Bytes(seme.begin(), seme.end())); }

// The raw key goes last, after the text: for account "ab" the bytes are the prefix, "ab|", the
// device, "|", then the key.
Bytes messaggio_certificato(std::string_view account, std::string_view dispositivo, ByteView chiave_firma_mls) {
    std::string testo = "orvena-chat/dispositivo/v1|";
    testo.append(account).append("|").append(dispositivo).append("|");
    return cripto::concat({cripto::as_bytes(testo), chiave_firma_mls});
}

// The result refers into `stato`, so it must not outlive it; it is empty when neither key is set.
const std::optional<Bytes>& chiave_account(const archivio::StatoNucleo& stato) {
    return stato.chiave_account ? stato.chiave_account : stato.firma_pub;
}

mls::Credential credenziale(const archivio::StatoNucleo& stato) {
    if (!stato.id || stato.id->empty()) throw ErroreChiamata("account mancante", 0);
    std::string testo = *stato.id;
    // All three fields are needed for the long form; with one missing the credential is the
    // account id alone.
    if (stato.dispositivo && stato.chiave_account && stato.certificato)
        testo += "|" + *stato.dispositivo + "|" + cripto::to_hex(*stato.chiave_account) + "|" + *stato.certificato;
    mls::Credential c;
    c.identity = cripto::to_bytes(testo);
    return c;
}

std::optional<MembroLetto> leggi_membro(const mls::Credential& c, ByteView chiave_firma_foglia) {
    if (c.credential_type != mls::TipoCredenziale::basic || !testo::utf8_valido(c.identity)) return std::nullopt;
    const std::string testo(c.identity.begin(), c.identity.end());
    const auto campi = testo::parti(testo, '|');
    if (!account_valido(campi[0])) return std::nullopt;
    if (campi.size() == 1) {
        // With no certificate, the leaf's own signature key counts as the account key.
        return MembroLetto{std::string(campi[0]), "-", Bytes(chiave_firma_foglia.begin(), chiave_firma_foglia.end())};
    }
    if (campi.size() != 4 || !testo::esadecimale(campi[1], 16)) return std::nullopt;
    auto chiave_account = da_hex(campi[2], cripto::ed25519_public_size);
    auto certificato = da_hex(campi[3], cripto::ed25519_signature_size);
    if (!chiave_account || !certificato) return std::nullopt;
    try {
        // The signature covers this leaf's key, so a certificate copied into a leaf with another
        // key fails.
        if (!cripto::ed25519_verify(*chiave_account, messaggio_certificato(campi[0], campi[1], chiave_firma_foglia),
                                    *certificato))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // not a usable public key
    }
    return MembroLetto{std::string(campi[0]), std::string(campi[1]), std::move(*chiave_account)};
}

namespace {

class AutenticazioneAccount : public mls::Autenticazione {
public:
    bool credenziale_valida(const mls::Credential& c, ByteView chiave_firma) const override {
        return leggi_membro(c, chiave_firma).has_value();
    }
    bool successore_valido(const mls::LeafNode& prima, const mls::LeafNode& dopo) const override {
        auto a = leggi_membro(prima.credential, prima.signature_key);
        auto b = leggi_membro(dopo.credential, dopo.signature_key);
        // For a one-field credential the account key is the leaf key, so its signature key cannot
        // change here; a certified device may change its own with a new certificate from the same
        // account key.
        return a && b && a->account == b->account && a->dispositivo == b->dispositivo &&
               a->chiave_account == b->chiave_account;
    }
};

}  // namespace

std::shared_ptr<const mls::Autenticazione> autenticazione() {
    static const auto as = std::make_shared<const AutenticazioneAccount>();
    return as;
}

}  // namespace identita
