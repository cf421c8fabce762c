// libFuzzer over the server's endpoints: arbitrary method, target and body, with a valid
// token or none. Input: one byte (method and token), the target up to '\n', then the body.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "rotte.h"

namespace {

// Codes go nowhere: what matters here is that every request gets one well-formed answer.
struct SmsPerso final : server::InvioSms {
    void invia(const std::string&, const std::string&) override {}
};

// Blobs and large files' pieces go to a folder of this run, removed at exit.
struct CartellaDelGiro {
    std::filesystem::path percorso = std::filesystem::temp_directory_path() /
                                     ("orvena-fuzz-allegati-" + cripto::to_hex(cripto::system_random().bytes(8)));
    ~CartellaDelGiro() {
        std::error_code ignorato;
        std::filesystem::remove_all(percorso, ignorato);
    }
};

struct Banco {
    SmsPerso sms;
    CartellaDelGiro giro;
    server::CartellaAllegati allegati{giro.percorso};
    server::CartellaGrandi grandi{giro.percorso / "grandi"};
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
        config.allegati = &allegati;
        config.quota_allegati_byte = 64 * 1024 * 1024;  // what the inputs may leave on disk
        config.grandi = &grandi;
        config.quota_grandi_byte = 64 * 1024 * 1024;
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
    banco.rotte.gestisci(r, [&](server::RispostaQualsiasi qualsiasi) {
        ++answers;
        // Only a blob or a piece comes from a file, and only when it is found.
        if (const auto* file = std::get_if<server::RispostaFile>(&qualsiasi)) {
            if (file->result() != boost::beast::http::status::ok) __builtin_trap();
            return;
        }
        const auto& risposta = std::get<server::Risposta>(qualsiasi);
        if (risposta.result_int() >= 400 && risposta.body().find("\"errore\"") == std::string::npos) __builtin_trap();
    });
    banco.attese.sveglia_tutte();
    banco.io.poll();
    banco.io.restart();
    if (answers != 1) __builtin_trap();  // every request gets exactly one answer
    return 0;
}
