/*
 * Runs the account key and id through a long SHA-512 chain, turns the result into digits, and puts
 * a SHA-256 of those digits behind a prefix as the QR text. Comparing a scan recomputes the code
 * from local state.
 */
#include "dispositivi/codice_account.h"

#include <boost/json/object.hpp>
#include <cstdio>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/identita_mls.h"
#include "vari/testo.h"

namespace collega {
namespace {

constexpr int iterazioni = 5200;

CodiceAccount di_questo_account(const archivio::StatoNucleo& st) {
    const auto& chiave = identita::chiave_account(st);
    if (!st.id || !chiave) throw ErroreChiamata(trasporto::testi::non_registrato, 401);
    return calcola_codice_account(*st.id, *chiave);
}

}  // namespace

CodiceAccount calcola_codice_account(std::string_view account, cripto::ByteView chiave) {
    cripto::Bytes h = cripto::sha512(
        cripto::concat({cripto::as_bytes("orvena-chat/impronta/v1"), chiave, cripto::as_bytes(account)}));
    // The key enters each round again, and the 5200 extra rounds make every guess at a matching
    // key cost that much more.
    for (int i = 0; i < iterazioni; ++i) h = cripto::sha512(cripto::concat({h, chiave}));
    std::string cifre, numero;
    // Each group reads five bytes as a big-endian number and keeps its last five decimal digits,
    // zero-padded: 00 00 01 86 A5 is 100005 and gives 00005. Six groups use bytes 0 to 29 of the
    // 64.
    for (std::size_t i = 0; i < 6; ++i) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 5; ++k) v = v << 8 | h[5 * i + k];
        char gruppo[6];
        std::snprintf(gruppo, sizeof gruppo, "%05u", static_cast<unsigned>(v % 100000));
        cifre += gruppo;
        if (i) numero += ' ';
        numero += gruppo;
    }
    return {numero, prefisso_qr_account + cripto::to_hex(cripto::sha256(cripto::as_bytes(cifre)))};
}

json::value codice_account(Sessione& s, const Dati&) {
    const CodiceAccount c = di_questo_account(s.stato());
    return json::object{{"numero", c.numero}, {"qr", c.qr}};
}

json::value confronta_codice_account(Sessione& s, const Dati& d) {
    const CodiceAccount c = di_questo_account(s.stato());
    return json::object{{"coincide", testo::spazi_tolti(d.stringa("letto")) == c.qr}};
}

}  // namespace collega
