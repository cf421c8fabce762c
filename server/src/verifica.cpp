/*
 * Issues and checks signed challenges, six-digit codes and PIN hashes. A challenge carries its own
 * data and MAC, so it is looked up in Magazzino only in the last step, when it is used up. A code
 * is kept there from the start, as a salted keyed hash with an expiry and a count of attempts. The
 * PIN functions stand apart: they depend on Argon2 and the random source alone.
 */
#include "verifica.h"

#include <argon2.h>

#include <charconv>
#include <stdexcept>

#include "cripto/compare.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "cripto/random.h"
#include "vari/testo.h"

namespace server {

namespace {

constexpr std::int64_t durata_sfida_ms = 5 * 60 * 1000;
constexpr std::int64_t durata_codice_ms = 10 * 60 * 1000;
constexpr std::int64_t tentativi_codice = 5;

// OWASP's Argon2id minimum: 19 MiB, 2 passes, one lane.
constexpr std::uint32_t pin_passate = 2, pin_memoria_kib = 19 * 1024, pin_corsie = 1;
constexpr std::size_t pin_sale = 16, pin_lunghezza = 32;

bool cifre(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Accepts one spelling per number: "0" passes, while "", "007", "-1", "+1" and a value too large
// for T give nullopt.
template <class T>
std::optional<T> decimale(std::string_view text) {
    T v{};
    if (!cifre(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

// The challenge is "EXPIRY.BIT.RANDOM.MAC": the server keeps nothing until it is used.
std::string Verifica::nuova_sfida(int bit) {
    std::string dati = std::to_string(magazzino_.orologio_ms() + durata_sfida_ms) + "." + std::to_string(bit) + "." +
                       cripto::to_base64url(cripto::system_random().bytes(16));
    // The text prefix keeps challenge MACs apart from code hashes, which are made with the same
    // key.
    auto mac = cripto::hmac_sha256(magazzino_.segreto(), cripto::as_bytes("orvena-server/sfida|" + dati));
    return dati + "." + cripto::to_base64url(mac);
}

EsitoSfida Verifica::usa_sfida(const std::string& sfida, const std::string& prova) {
    auto p = testo::parti(sfida, '.');
    if (p.size() != 4) return EsitoSfida::non_riconosciuta;
    // The signed part is all that precedes the last dot: for "9.4.ab.xyz", 10 - 3 - 1 = 6
    // characters leave "9.4.ab".
    std::string dati = sfida.substr(0, sfida.size() - p[3].size() - 1);
    auto atteso = cripto::hmac_sha256(magazzino_.segreto(), cripto::as_bytes("orvena-server/sfida|" + dati));
    // Checked before the fields are parsed, so the expiry and difficulty below are the ones this
    // server signed.
    if (!cripto::constant_time_equal(cripto::as_bytes(cripto::to_base64url(atteso)), cripto::as_bytes(p[3])))
        return EsitoSfida::non_riconosciuta;
    auto scade = decimale<std::int64_t>(p[0]);
    auto bit = decimale<int>(p[1]);
    if (!scade || !bit) return EsitoSfida::non_riconosciuta;
    if (magazzino_.orologio_ms() >= *scade) return EsitoSfida::scaduta;
    // The nonce is an unsigned 64-bit number in decimal, without leading zeros.
    if (!decimale<std::uint64_t>(prova) ||
        cripto::bit_zero_iniziali(cripto::sha256(cripto::as_bytes(sfida + ":" + prova))) < static_cast<unsigned>(*bit))
        return EsitoSfida::prova_insufficiente;
    // Used up last, so a challenge sent with an insufficient proof is not spent and can still be
    // sent again with a good one.
    if (!magazzino_.usa_sfida(std::string(p[2]), *scade)) return EsitoSfida::gia_usata;
    return EsitoSfida::valida;
}

// The number is hashed too, so a code issued for one number does not match for another.
cripto::Bytes Verifica::impronta_codice(const cripto::Bytes& sale, const std::string& numero,
                                                    const std::string& codice) {
    // Keyed with the server's secret: a copy of the database alone does not give the codes away.
    return cripto::hmac_sha256(magazzino_.segreto(),
                               cripto::concat({cripto::as_bytes("orvena-server/codice|"), sale,
                                               cripto::as_bytes(numero + "|" + codice)}));
}

std::string Verifica::nuovo_codice(const std::string& numero) {
    // Uniform over 000000-999999: 4294000000 is the largest multiple of a million below 2^32.
    std::uint32_t v;
    // The 967296 values from 4294000000 up are drawn again; kept, they would make the codes
    // 000000-967295 slightly more frequent than the rest.
    do {
        auto b = cripto::system_random().bytes(4);
        v = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    } while (v >= 4'294'000'000u);
    std::string codice = std::to_string(v % 1'000'000);
    // 42 is padded with four zeros to "000042".
    codice.insert(0, 6 - codice.size(), '0');
    auto sale = cripto::system_random().bytes(16);
    magazzino_.salva_codice(numero, {sale, impronta_codice(sale, numero, codice),
                                     magazzino_.orologio_ms() + durata_codice_ms, tentativi_codice});
    return codice;
}

EsitoCodice Verifica::controlla_codice(const std::string& numero, const std::string& codice) {
    auto atteso = magazzino_.codice(numero);
    if (!atteso) return EsitoCodice::assente;
    if (atteso->tentativi <= 0) return EsitoCodice::esaurito;
    if (!cripto::constant_time_equal(impronta_codice(atteso->sale, numero, codice), atteso->impronta)) {
        magazzino_.tentativo_fallito(numero);
        // With one attempt left before this failure, none remains, so the answer is already
        // esaurito rather than errato.
        return atteso->tentativi == 1 ? EsitoCodice::esaurito : EsitoCodice::errato;
    }
    return EsitoCodice::giusto;
}

std::string impronta_pin(const std::string& pin) {
    auto sale = cripto::system_random().bytes(pin_sale);
    std::string out(argon2_encodedlen(pin_passate, pin_memoria_kib, pin_corsie, pin_sale, pin_lunghezza, Argon2_id),
                    '\0');
    int rc = argon2id_hash_encoded(pin_passate, pin_memoria_kib, pin_corsie, pin.data(), pin.size(), sale.data(),
                                   sale.size(), pin_lunghezza, out.data(), out.size());
    if (rc != ARGON2_OK) throw std::runtime_error(std::string("Argon2id: ") + argon2_error_message(rc));
    // The length asked of Argon2 has room for the closing NUL, which must not stay in the
    // std::string.
    out.resize(out.find('\0'));
    return out;
}

// Salt and parameters are read from the encoded hash, so hashes made with other costs still
// verify. Only a mismatch means a wrong PIN; other results, such as a malformed hash, throw.
bool pin_corretto(const std::string& impronta, const std::string& pin) {
    int rc = argon2id_verify(impronta.c_str(), pin.data(), pin.size());
    if (rc == ARGON2_OK) return true;
    if (rc == ARGON2_VERIFY_MISMATCH) return false;
    throw std::runtime_error(std::string("Argon2id: ") + argon2_error_message(rc));
}

}  // namespace server
