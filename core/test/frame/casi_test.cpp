// The shared table of call cases (casi/nucleo.json), run against the native core;
// web/casi.test.mjs runs the same table against the WebAssembly module under node.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "cripto/encoding.h"
#include "web/nucleo_web.h"

namespace json = boost::json;

namespace {

// A missing file reads as empty text, which the parser rejects with an exception, so the test
// cannot pass without its table.
json::value carica_casi() {
    std::ifstream in(std::string(CASES_DIR) + "/nucleo.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
}

// A plain string stands for its own bytes; an object with "hex" carries bytes that JSON text
// cannot hold.
cripto::Bytes contenuto(const json::value& v) {
    if (v.is_string()) return cripto::to_bytes(v.get_string());
    return cripto::from_hex(v.at("hex").as_string());
}

// Used for a case's starting files and for the "importa" steps. Anything that is not an object,
// such as null, imports nothing.
void importa(archivio::FileSet& file, const json::value& files) {
    if (!files.is_object()) return;
    for (const auto& [nome, dati] : files.get_object()) file.importa(std::string(nome), contenuto(dati));
}

// Each expected entry is a pair of name and content, compared by position. Null content means the
// file was removed, a string must match exactly, and any other value only asks that the file was
// written. Reading the list empties it, so a step sees only the changes since the previous such
// step.
void controlla_cambiati(archivio::FileSet& file, const json::array& attesi) {
    auto cambiati = file.cambiati();
    // Ends this function when the sizes differ, before the loop could index past the end of the
    // shorter list.
    ASSERT_EQ(cambiati.size(), attesi.size());
    for (std::size_t i = 0; i < attesi.size(); ++i) {
        const auto& atteso = attesi[i].as_array();
        EXPECT_EQ(cambiati[i].nome, atteso[0].as_string());
        if (atteso[1].is_null()) {
            EXPECT_FALSE(cambiati[i].dati) << cambiati[i].nome;
        } else {
            ASSERT_TRUE(cambiati[i].dati) << cambiati[i].nome;
            if (atteso[1].is_string()) EXPECT_EQ(*cambiati[i].dati, contenuto(atteso[1])) << cambiati[i].nome;
        }
    }
}

}  // namespace

// Each case gets its own file set and core, so cases do not depend on one another, while the steps
// within a case build on what earlier steps did.
TEST(CasiNucleo, TableOfCalls) {
    auto casi = carica_casi();
    for (const auto& caso : casi.as_array()) {
        const auto& c = caso.as_object();
        // Adds the case's name to the failures reported below, which otherwise would all point to
        // the same few lines.
        SCOPED_TRACE(std::string(c.at("caso").as_string()));
        archivio::FileSet file;
        if (const auto* files = c.if_contains("file")) importa(file, *files);
        Ambiente ambiente;
        ambiente.file = &file;
        std::string server = c.contains("server") ? std::string(c.at("server").as_string()) : "http://127.0.0.1:9";
        // A case with "costruzione" expects the constructor to throw this text as an archive
        // error. It ends there and needs no "passi".
        if (const auto* errore = c.if_contains("costruzione")) {
            try {
                NucleoWeb web(server, ambiente);
                ADD_FAILURE() << "construction succeeded";
            } catch (const ErroreNucleo& e) {
                EXPECT_EQ(e.what(), errore->as_string());
                EXPECT_EQ(e.tipo(), ErroreNucleo::Tipo::Archivio);
            }
            continue;
        }
        NucleoWeb web(server, ambiente);
        // The key present in a step decides its kind. A step with none of the first three must
        // have "cambiati", or at() throws.
        for (const auto& passo : c.at("passi").as_array()) {
            const auto& p = passo.as_object();
            if (const auto* chiamata = p.if_contains("chiama")) {
                const auto& a = chiamata->as_array();
                // Both sides are compared as parsed values, so the order of keys in the answer
                // does not matter.
                EXPECT_EQ(json::parse(web.chiama(a[0].as_string(), a[1].as_string())), p.at("risposta"))
                    << a[0].as_string();
            } else if (const auto* comando = p.if_contains("comando")) {
                const auto& a = comando->as_array();
                EXPECT_EQ(json::parse(web.nucleo().comando(a[0].as_string(), a[1].as_string())), p.at("risposta"));
            } else if (const auto* files = p.if_contains("importa")) {
                importa(file, *files);
            } else {
                controlla_cambiati(file, p.at("cambiati").as_array());
            }
        }
    }
}
