/*
 * Writes and reads the text of the link QR: a fixed prefix, then five fields joined by ':'.
 * Writing checks nothing, so the kind must already be free of ':', as `tipo_dispositivo` leaves
 * it. Reading refuses a field that does not fit its form, whereas the two cleaning functions
 * repair what they are given and fall back to a default.
 */
#include "dispositivi/qr_collega.h"

#include <algorithm>
#include <cctype>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "nucleo/chiamata.h"
#include "vari/testo.h"

namespace collega {
namespace {

constexpr std::size_t max_nome = 40;
constexpr std::size_t max_tipo = 20;
constexpr std::size_t min_tipo = 2;

[[noreturn]] void non_valido() { throw ErroreChiamata(qr_non_valido, 400); }

// A decoding failure and a wrong length end in the same error; only exactly 32 bytes are returned.
cripto::Bytes chiave_32(std::string_view b64) {
    try {
        cripto::Bytes k = cripto::from_base64url(b64);
        if (k.size() == 32) return k;
    } catch (const cripto::CryptoError&) {
    }
    non_valido();
}

}  // namespace

std::string nome_dispositivo(std::string_view nome) {
    if (!testo::utf8_valido(nome)) return "Dispositivo";
    std::string n = testo::pulito(nome, max_nome);
    n = testo::spazi_tolti(n);  // cutting may leave a space at the end
    return n.empty() ? "Dispositivo" : n;
}

std::string tipo_dispositivo(std::string_view tipo) {
    if (!testo::utf8_valido(tipo)) return "telefono";
    std::string t = testo::spazi_tolti(testo::senza_controlli(tipo, ':'));
    t = testo::primi_caratteri(t, max_tipo);
    return testo::caratteri(t) < min_tipo ? "telefono" : t;
}

std::string scrivi_qr(const RichiestaCollega& r) {
    // The name is encoded, so it may hold ':' or any other character without upsetting the split
    // into five; the kind is written as it is.
    return std::string(prefisso_qr) + r.cid + ":" + cripto::to_base64url(r.chiave_hpke) + ":" +
           cripto::to_base64url(r.chiave_firma) + ":" + r.tipo + ":" + cripto::to_base64url(cripto::as_bytes(r.nome));
}

RichiestaCollega leggi_qr(std::string_view qr) {
    const std::string testo_qr = testo::spazi_tolti(qr);
    std::string_view resto(testo_qr);
    if (!resto.starts_with(prefisso_qr)) throw ErroreChiamata(qr_estraneo, 400);
    resto.remove_prefix(std::string_view(prefisso_qr).size());
    const auto f = testo::parti(resto, ':');
    // A ':' inside the kind would give a sixth part and be refused here.
    if (f.size() != 5) non_valido();

    RichiestaCollega r;
    if (!testo::esadecimale(f[0], 32, true)) non_valido();
    r.cid = std::string(f[0]);
    std::transform(r.cid.begin(), r.cid.end(), r.cid.begin(), [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    r.chiave_hpke = chiave_32(f[1]);
    r.chiave_firma = chiave_32(f[2]);

    r.tipo = std::string(f[3]);
    const std::size_t n_tipo = testo::caratteri(r.tipo);
    if (!testo::utf8_valido(r.tipo) || testo::ha_controlli(r.tipo) || n_tipo < min_tipo || n_tipo > max_tipo)
        non_valido();

    std::string nome;
    try {
        const cripto::Bytes b = cripto::from_base64url(f[4]);
        nome.assign(b.begin(), b.end());
    } catch (const cripto::CryptoError&) {
        non_valido();
    }
    if (!testo::utf8_valido(nome) || testo::ha_controlli(nome)) non_valido();
    // A name made only of spaces becomes empty here and is refused, where `nome_dispositivo` would
    // give the default.
    r.nome = testo::spazi_tolti(nome);
    if (r.nome.empty() || testo::caratteri(r.nome) > max_nome) non_valido();
    return r;
}

}  // namespace collega
