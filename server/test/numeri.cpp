/*
 * Registers a phone number the way a client does: it takes a challenge, searches for a nonce that
 * solves it, asks for the code, picks the code out of the SMS file and confirms it. The server
 * must have been started with file_sms on, as con_numeri does, since the code is read from that
 * file.
 */
#include "numeri.h"

#include <boost/json.hpp>
#include <fstream>

#include "cripto/hash.h"

namespace json = boost::json;

std::string codice_sms(const ProcessoServer& s, const std::string& numero) {
    const json::value sfida = s.api().leggi("/v1/verifica/sfida");
    const std::string testo(sfida.at("sfida").as_string());
    const auto bit = static_cast<unsigned>(sfida.at("bit").as_int64());
    // Tries 0, 1, 2 and so on; with 6 bits about 64 hashes are needed on average.
    std::uint64_t n = 0;
    while (cripto::bit_zero_iniziali(cripto::sha256(cripto::as_bytes(testo + ":" + std::to_string(n)))) < bit) ++n;
    s.api().chiama("/v1/verifica/invia",
                   json::object{{"numero", numero}, {"sfida", testo}, {"prova", std::to_string(n)}});
    std::ifstream in(s.file_sms());
    std::string letto, codice, ultimo;
    // The file can hold older codes of the same number, so the last match wins; with no match the
    // result is empty.
    while (in >> letto >> codice)
        if (letto == numero) ultimo = codice;
    return ultimo;
}

Credenziali registra_numero(const ProcessoServer& s, const std::string& numero, const std::string& nome) {
    const std::string codice = codice_sms(s, numero);
    const json::value r = s.api().chiama(
        "/v1/verifica/conferma",
        json::object{{"numero", numero},
                     {"codice", codice},
                     {"nomeUtente", nome.empty() ? json::value(nullptr) : json::value(nome)}});
    return {std::string(r.at("id").as_string()), "-", std::string(r.at("token").as_string())};
}
