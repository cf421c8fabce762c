// The request-building and answer-mapping table (casi/trasporto.json). Natively a fake
// HTTP facility answers; in WebAssembly the real path runs: the host's request function,
// here the stand-in scriptato.js.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "cripto/encoding.h"
#include "nucleo/nucleo.h"
#include "trasporto/server.h"

namespace json = boost::json;

namespace {

constexpr const char* base = "http://server.prova";

json::value tabella() {
    std::ifstream in(std::string(CASES_DIR) + "/trasporto.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

std::optional<cripto::Bytes> contenuto(const json::value& v) {
    if (v.is_null()) return std::nullopt;
    if (v.is_string()) return cripto::to_bytes(v.get_string());
    return cripto::from_hex(v.at("hex").as_string());
}

#ifndef __EMSCRIPTEN__
// Answers from the table after checking the request, as scriptato.js does.
class HttpScriptato : public trasporto::Http {
public:
    explicit HttpScriptato(const json::array& casi) : casi_(casi) {}
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        for (const auto& c : casi_) {
            if (base + std::string(c.at("path").as_string()) != r.url) continue;
            const auto& atteso = c.at("atteso");
            json::array intestazioni;
            for (const auto& [nome, valore] : r.intestazioni) intestazioni.push_back(json::array{nome, valore});
            EXPECT_EQ(r.metodo, atteso.at("metodo").as_string());
            EXPECT_EQ(json::value(intestazioni), atteso.at("intestazioni"));
            EXPECT_EQ(r.corpo, contenuto(atteso.at("corpo")));
            const auto& risposta = c.at("risposta");
            if (risposta.is_null()) return std::nullopt;
            trasporto::Risposta out;
            out.stato = static_cast<std::uint16_t>(risposta.at("stato").as_int64());
            if (const auto* n = risposta.as_object().if_contains("dimensione"))
                out.corpo.resize(static_cast<std::size_t>(n->as_int64()));
            else
                out.corpo = *contenuto(risposta.at("corpo"));
            if (out.corpo.size() > trasporto::limite_effettivo(r, out.stato)) {
                out.corpo.clear();
                out.oltre_limite = true;
            }
            return out;
        }
        ADD_FAILURE() << "unexpected request " << r.url;
        return std::nullopt;
    }

private:
    const json::array& casi_;
};
#endif

}  // namespace

TEST(Trasporto, RequestFormsAndAnswerMapping) {
    auto casi = tabella();
#ifdef __EMSCRIPTEN__
    trasporto::Http& http = trasporto::http_di_sistema();
#else
    HttpScriptato scriptato(casi.as_array());
    trasporto::Http& http = scriptato;
#endif
    for (const auto& c : casi.as_array()) {
        SCOPED_TRACE(std::string(c.at("caso").as_string()));
        std::optional<std::string> token;
        if (c.at("token").is_string()) token = std::string(c.at("token").as_string());
        trasporto::Server server(http, base, token);
        std::string forma(c.at("forma").as_string()), path(c.at("path").as_string());
        const auto& esito = c.at("esito").as_object();
        try {
            if (forma == "scarica") {
                auto bytes = server.scarica(path, static_cast<std::size_t>(c.at("limite").as_int64()));
                EXPECT_EQ(bytes, *contenuto(esito.at("byte")));
                continue;
            }
            json::value valore = forma == "chiama"   ? server.chiama(path, c.at("corpo"))
                                 : forma == "leggi"  ? server.leggi(path)
                                 : forma == "elimina" ? server.elimina(path)
                                                      : server.carica(path, *contenuto(c.at("corpo")));
            EXPECT_EQ(valore, esito.at("valore"));
        } catch (const ErroreChiamata& e) {
            ASSERT_TRUE(esito.contains("errore")) << e.what();
            EXPECT_EQ(json::parse(risposta_errore(e)), esito.at("errore"));
        }
    }
}

TEST(Trasporto, TokenRulesAndTheUnlinkedDevice) {
    archivio::StatoNucleo stato;
    try {
        trasporto::token_richiesto(stato);
        FAIL();
    } catch (const ErroreChiamata& e) {
        EXPECT_EQ(risposta_errore(e), R"({"errore":"Non sei registrato","stato":401})");
    }
    stato.token = "t";
    EXPECT_EQ(trasporto::token_richiesto(stato), "t");

    ErroreChiamata rifiutato("Accesso non valido", 401, json::parse(R"({"errore":"Accesso non valido"})"));
    EXPECT_EQ(risposta_errore(trasporto::durante_sincronizzazione(rifiutato, stato)),
              risposta_errore(rifiutato));  // the principal device passes it through
    stato.dispositivo = "00112233aabbccdd";
    EXPECT_EQ(json::parse(risposta_errore(trasporto::durante_sincronizzazione(rifiutato, stato))),
              json::parse(R"({"errore":"Questo dispositivo è stato scollegato dal telefono principale.","stato":401,"scollegato":true})"));
    ErroreChiamata altro("x", 500);
    EXPECT_EQ(trasporto::durante_sincronizzazione(altro, stato).stato(), 500);
}

TEST(Trasporto, ProxyDisplayHidesThePassword) {
    struct Case {
        const char* url;
        const char* shown;
    };
    for (auto c : {Case{"http://ada:segreta@proxy.example:8080", "http://ada:•••@proxy.example:8080"},
                   Case{"socks5://ada:p@ss@word@10.0.0.1:1080", "socks5://ada:•••@10.0.0.1:1080"},
                   Case{"http://ada@proxy.example", "http://ada@proxy.example"},
                   Case{"http://proxy.example:3128", "http://proxy.example:3128"},
                   Case{"", ""}})
        EXPECT_EQ(trasporto::proxy_visibile(c.url), c.shown) << c.url;
}

TEST(Trasporto, ProxyCommandsMakeNoRequest) {
    struct Vietato : trasporto::Http {
        std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
            ADD_FAILURE() << "request to " << r.url;
            return std::nullopt;
        }
    } vietato;
    archivio::FileSet file;
    Ambiente ambiente;
    ambiente.file = &file;
    ambiente.http = &vietato;
    auto nucleo = Nucleo::apri("web", {}, "http://server.prova", ambiente);
    for (const char* url : {R"({"url":"http://proxy:1"})", "{}", "x"})
        EXPECT_EQ(nucleo->comando("proxy_prova", url), R"({"errore":"Nel browser si usa il proxy del sistema","stato":400})");
}
