// The WebAssembly module's C exports, wrapped by modulo.js. Texts cross as pointer and
// length; answers are malloc'd blocks prefixed by their u32 length, freed by the caller.
// Nothing throws across this boundary.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "allegati/record.h"
#include "archivio/file_set.h"
#include "web/nucleo_web.h"

namespace {

std::string ultimo_errore;

std::uint8_t* blocco(std::size_t length) {
    auto* out = static_cast<std::uint8_t*>(std::malloc(4 + length));
    if (out == nullptr) return nullptr;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(length >> (8 * i));  // little-endian
    return out;
}

std::uint8_t* blocco_testo(const std::string& text) {
    std::uint8_t* out = blocco(text.size());
    if (out != nullptr) std::memcpy(out + 4, text.data(), text.size());
    return out;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE NucleoWeb* nucleo_crea(const char* server, std::size_t length) {
    try {
        return new NucleoWeb(std::string_view(server, length));
    } catch (const std::exception& errore) {
        ultimo_errore = errore.what();
    } catch (...) {
        ultimo_errore = "errore interno";
    }
    return nullptr;
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* nucleo_errore_creazione() { return blocco_testo(ultimo_errore); }

EMSCRIPTEN_KEEPALIVE std::uint8_t* nucleo_chiama(NucleoWeb* nucleo, const char* metodo, std::size_t metodo_len,
                                                 const char* args, std::size_t args_len) {
    std::string answer;
    try {
        answer = nucleo->chiama(std::string_view(metodo, metodo_len), std::string_view(args, args_len));
    } catch (...) {
        answer = risposta_errore("errore interno", 0);
    }
    nucleo->nucleo().prendi_binario();  // never left for another call
    return blocco_testo(answer);
}

EMSCRIPTEN_KEEPALIVE void nucleo_distruggi(NucleoWeb* nucleo) { delete nucleo; }

EMSCRIPTEN_KEEPALIVE void archivio_importa_file(const char* nome, std::size_t nome_len, const std::uint8_t* dati,
                                                std::size_t dati_len) {
    archivio::module_file_set().importa(std::string(nome, nome_len), cripto::Bytes(dati, dati + dati_len));
}

// [u32 count] then per file [u32 name length][name][u8 present][u32 length][bytes], written
// straight into the answer block: an attachment of 25 MB is not copied twice on its way out.
EMSCRIPTEN_KEEPALIVE std::uint8_t* archivio_cambiati_file() {
    auto& files = archivio::module_file_set();
    std::size_t totale = 4, quanti = 0;
    files.per_ogni_cambiato([&](const std::string& nome, const cripto::Bytes* dati) {
        totale += 4 + nome.size() + 1 + 4 + (dati ? dati->size() : 0);
        ++quanti;
    });
    std::uint8_t* result = blocco(totale);
    if (result == nullptr) return nullptr;  // the marks stay: the next save tries again
    std::uint8_t* at = result + 4;
    auto u32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(v >> (8 * i));
    };
    u32(quanti);
    files.per_ogni_cambiato([&](const std::string& nome, const cripto::Bytes* dati) {
        u32(nome.size());
        at = std::copy(nome.begin(), nome.end(), at);
        *at++ = dati ? 1 : 0;
        u32(dati ? dati->size() : 0);
        if (dati) at = std::copy(dati->begin(), dati->end(), at);
    });
    files.dimentica_cambiati();
    return result;
}

// A stored file whose bytes stay in the host's storage until an operation asks for them.
EMSCRIPTEN_KEEPALIVE void archivio_importa_esterno(const char* nome, std::size_t nome_len) {
    archivio::module_file_set().importa_esterno(std::string(nome, nome_len));
}

// After a save: attachments' clear copies leave memory again (the host has them stored).
EMSCRIPTEN_KEEPALIVE void archivio_alleggerisci() {
    archivio::module_file_set().alleggerisci([](const std::string& nome) {
        return nome.starts_with("allegati/") && allegati::aid_valido(std::string_view(nome).substr(9));
    });
}

// The bytes of the next call's file, written by the host into the buffer this answers.
EMSCRIPTEN_KEEPALIVE std::uint8_t* nucleo_prepara_binario(NucleoWeb* nucleo, std::size_t length) {
    try {
        cripto::Bytes dati(length);
        std::uint8_t* p = dati.data();
        nucleo->nucleo().imposta_binario(std::move(dati));
        return p;
    } catch (...) {
        return nullptr;
    }
}

EMSCRIPTEN_KEEPALIVE void memoria_libera(void* block) { std::free(block); }

}  // extern "C"
