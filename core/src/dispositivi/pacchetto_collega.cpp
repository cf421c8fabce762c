/*
 * Seals the link package to a new device's one-time HPKE key, and opens it on the other side. Both
 * directions use the same `info_hpke` and the link id, so a package made for another link does not
 * decrypt. Opening works from the outside in: Base64, minimum length, decryption, JSON, then the
 * ids against the server's answer and the certificate against the account key. Failures up to that
 * point throw, while a copied state that cannot be read only falls back to the default record.
 */
#include "dispositivi/pacchetto_collega.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "cripto/hpke.h"
#include "nucleo/chiamata.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace collega {
namespace {

using cripto::hpke::Aead;

// `sigilla` puts the encapsulated key first, and `apri` cuts the sealed bytes at this length.
constexpr std::size_t enc_byte = 32;
constexpr std::size_t min_byte = 48;  // the encapsulated key and an AEAD tag at least

[[noreturn]] void errore(const char* testo) { throw ErroreChiamata(testo, 0); }

// Account ids are server-issued and go into request paths: letters, digits, "-" and "_".
cripto::Bytes hex_di(const std::string& s, std::size_t byte) {
    // Two digits for each byte: a 32-byte key must come as 64 digits, a 64-byte signature as 128.
    if (!testo::esadecimale(s, byte * 2)) errore("certificato del dispositivo non valido");
    return cripto::from_hex(s);
}

}  // namespace

std::string sigilla(const json::object& contenuto, cripto::ByteView chiave_hpke, std::string_view cid,
                    cripto::RandomSource& casuale) {
    const std::string testo = json::serialize(contenuto);
    auto s = cripto::hpke::seal_base(Aead::aes256_gcm, chiave_hpke, cripto::as_bytes(info_hpke), cripto::as_bytes(cid),
                                     cripto::as_bytes(testo), casuale);
    return cripto::to_base64(cripto::concat({s.enc, s.ciphertext}));
}

PacchettoAperto apri(const json::object& risposta, std::string_view sk_hex, std::string_view cid,
                     cripto::ByteView firma_pub) {
    cripto::Bytes sigillato;
    try {
        sigillato = cripto::from_base64(stringa_di(risposta, "pacchetto"));
    } catch (const cripto::CryptoError&) {
        errore("pacchetto non valido");
    }
    // Must come before the split below, which would run past the end of a shorter buffer. An empty
    // message already takes 32 bytes of key and 16 of tag, 48 in all.
    if (sigillato.size() < min_byte) errore("pacchetto non valido");
    if (!testo::esadecimale(sk_hex, 64)) errore("chiave temporanea mancante");
    const cripto::Bytes sk = cripto::from_hex(sk_hex);

    cripto::Bytes chiaro;
    try {
        const cripto::ByteView tutto(sigillato);
        chiaro = cripto::hpke::open_base(Aead::aes256_gcm, tutto.first(enc_byte), sk, cripto::as_bytes(info_hpke),
                                         cripto::as_bytes(cid), tutto.subspan(enc_byte));
    } catch (const cripto::CryptoError&) {
        errore("pacchetto non decifrabile");
    }
    boost::system::error_code ec;
    json::value letto = json::parse(std::string_view(reinterpret_cast<const char*>(chiaro.data()), chiaro.size()), ec);
    if (ec || !letto.is_object()) errore("pacchetto non valido");
    const auto& p = letto.get_object();

    PacchettoAperto out;
    out.account = stringa_di(p, "account");
    out.dispositivo = stringa_di(p, "dispositivo");
    if (!identita::account_valido(out.account) || out.account != stringa_di(risposta, "account") ||
        !testo::esadecimale(out.dispositivo, 16) || out.dispositivo != stringa_di(risposta, "dispositivo"))
        errore("pacchetto per un altro dispositivo");

    out.chiave_account = hex_di(stringa_di(p, "chiave_account"), cripto::ed25519_public_size);
    out.certificato = stringa_di(p, "certificato");
    const cripto::Bytes firma = hex_di(out.certificato, cripto::ed25519_signature_size);
    // Stays false when the library throws on a malformed key or signature, so that case ends in
    // the same error as a signature that does not match.
    bool valido = false;
    try {
        // The signed message includes `firma_pub`, which the caller supplies and the package does
        // not, so a certificate issued for another signing key fails even if the package decrypts.
        valido = cripto::ed25519_verify(out.chiave_account,
                                        identita::messaggio_certificato(out.account, out.dispositivo, firma_pub), firma);
    } catch (const cripto::CryptoError&) {
    }
    if (!valido) errore("certificato del dispositivo non valido");

    // A copy that does not read as a state gives the default record.
    try {
        if (const auto* stato = p.if_contains("stato"); stato && stato->is_object())
            out.stato = archivio::leggi_stato(json::serialize(*stato));
    } catch (const std::exception&) {
        out.stato = {};
    }
    return out;
}

}  // namespace collega
