// The WebAssembly module's C exports, wrapped by modulo.js. Texts cross as pointer and
// length; answers are malloc'd blocks prefixed by their u32 length, freed by the caller.
// Nothing throws across this boundary.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>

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
    return blocco_testo(answer);
}

EMSCRIPTEN_KEEPALIVE void nucleo_distruggi(NucleoWeb* nucleo) { delete nucleo; }

EMSCRIPTEN_KEEPALIVE void archivio_importa_file(const char* nome, std::size_t nome_len, const std::uint8_t* dati,
                                                std::size_t dati_len) {
    archivio::module_file_set().importa(std::string(nome, nome_len), cripto::Bytes(dati, dati + dati_len));
}

// [u32 count] then per file [u32 name length][name][u8 present][u32 length][bytes].
EMSCRIPTEN_KEEPALIVE std::uint8_t* archivio_cambiati_file() {
    auto changed = archivio::module_file_set().cambiati();
    cripto::Bytes out;
    auto u32 = [&](std::size_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(changed.size());
    for (const auto& file : changed) {
        u32(file.nome.size());
        out.insert(out.end(), file.nome.begin(), file.nome.end());
        out.push_back(file.dati ? 1 : 0);
        u32(file.dati ? file.dati->size() : 0);
        if (file.dati) out.insert(out.end(), file.dati->begin(), file.dati->end());
    }
    std::uint8_t* result = blocco(out.size());
    if (result != nullptr) std::memcpy(result + 4, out.data(), out.size());
    return result;
}

EMSCRIPTEN_KEEPALIVE void memoria_libera(void* block) { std::free(block); }

}  // extern "C"
