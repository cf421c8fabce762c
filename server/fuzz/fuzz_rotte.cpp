// libFuzzer over the server's endpoints: arbitrary method, target and body, with a valid
// token or none. Input: one byte (method and token), the target up to '\n', then the body.
#include <cstdint>
#include <memory>

#include "cripto/random.h"
#include "rotte.h"

namespace {

// Codes go nowhere: what matters here is that every request gets one well-formed answer.
struct SmsPerso final : server::InvioSms {
    void invia(const std::string&, const std::string&) override {}
};

struct Banco {
    SmsPerso sms;
    boost::asio::io_context io;
    server::Database db{":memory:"};
    server::Orologio orologio;
    server::Magazzino magazzino{db, orologio};
    server::Collegamenti collegamenti{magazzino};
    server::Attese attese{io};
    server::Configurazione config;
    server::Rotte rotte{magazzino, collegamenti, attese, config};
    server::Credenziali a = magazzino.crea_account();
    server::Credenziali b = magazzino.crea_account();
    Banco() {
        magazzino.imposta_segreto(cripto::system_random().bytes(32));
        config.origini_pagina.insert("orvena://app");
        config.bit_prova = 0;
        config.sms = &sms;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Banco banco;
    if (size == 0) return 0;
    // An input may have deleted the account: later inputs get a valid token again.
    if (!banco.magazzino.autentica(banco.a.token)) banco.a = banco.magazzino.crea_account();
    namespace http = boost::beast::http;
    const http::verb metodi[] = {http::verb::get, http::verb::post, http::verb::put, http::verb::delete_,
                                 http::verb::options};
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    auto cut = input.find('\n');
    server::Richiesta r{metodi[data[0] % 5], input.substr(0, cut), 11};
    if (data[0] & 0x10) r.set(http::field::authorization, "Bearer " + banco.a.token);
    if (data[0] & 0x20) r.set(http::field::origin, "orvena://app");
    if (cut != std::string_view::npos) r.body() = std::string(input.substr(cut + 1));
    int answers = 0;
    banco.rotte.gestisci(r, [&](server::Risposta risposta) {
        ++answers;
        if (risposta.result_int() >= 400 && risposta.body().find("\"errore\"") == std::string::npos) __builtin_trap();
    });
    banco.attese.sveglia_tutte();
    banco.io.poll();
    banco.io.restart();
    if (answers != 1) __builtin_trap();  // every request gets exactly one answer
    return 0;
}
