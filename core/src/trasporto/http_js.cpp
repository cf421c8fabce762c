// WebAssembly build: the host's synchronous request function, `Module.trasporto`
// (XMLHttpRequest in the worker, see web/modulo.js; a stand-in in node tests).
// It gets {metodo, url, intestazioni: [[nome, valore]...], corpo: Uint8Array|null} and
// returns null when the request was not completed, else {stato, corpo: Uint8Array}.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <boost/json.hpp>
#include <cstring>

#include "trasporto/http.h"

// Answer block (limits as limite_effettivo in http.h): [u32 status][u32 flags: 1 = over the limit][u32 length][body], little-endian.
EM_JS(std::uint8_t*, orvena_http_js,
      (const char* metodo, int metodo_len, const char* url, int url_len, const char* intestazioni,
       int intestazioni_len, const std::uint8_t* corpo, int corpo_len, int con_corpo, double limite),
      {
          const text = (p, n) => new TextDecoder().decode(HEAPU8.subarray(p, p + n));
          let answer = null;
          try {
              const send = Module["trasporto"];
              if (typeof send !== "function") return 0;
              answer = send({
                  metodo : text(metodo, metodo_len),
                  url : text(url, url_len),
                  intestazioni : JSON.parse(text(intestazioni, intestazioni_len)),
                  // A view, not a copy: the host sends it before this call returns.
                  corpo : con_corpo ? HEAPU8.subarray(corpo, corpo + corpo_len) : null,
              });
          } catch (e) {
              return 0;
          }
          if (!answer || !answer.stato) return 0;
          const body = answer.corpo instanceof Uint8Array ? answer.corpo : new Uint8Array(answer.corpo || 0);
          const riuscita = answer.stato >= 200 && answer.stato <= 299;
          const over = body.length > (riuscita ? limite : Math.max(limite, 65536));
          const kept = over ? 0 : body.length;
          const p = _malloc(12 + kept);
          if (!p) return 0;
          const view = new DataView(HEAPU8.buffer, p, 12);
          view.setUint32(0, answer.stato, true);
          view.setUint32(4, over ? 1 : 0, true);
          view.setUint32(8, kept, true);
          if (kept) HEAPU8.set(body, p + 12);
          return p;
      });

namespace trasporto {

namespace {

class HttpJs final : public Http {
public:
    std::optional<Risposta> invia(const Richiesta& r) override {
        boost::json::array coppie;
        for (const auto& [nome, valore] : r.intestazioni) coppie.push_back(boost::json::array{nome, valore});
        std::string intestazioni = boost::json::serialize(coppie);
        static const std::uint8_t nothing = 0;
        std::uint8_t* block = orvena_http_js(
            r.metodo.data(), static_cast<int>(r.metodo.size()), r.url.data(), static_cast<int>(r.url.size()),
            intestazioni.data(), static_cast<int>(intestazioni.size()), r.corpo ? r.corpo->data() : &nothing,
            r.corpo ? static_cast<int>(r.corpo->size()) : 0, r.corpo ? 1 : 0, static_cast<double>(r.limite));
        if (block == nullptr) return std::nullopt;
        auto u32 = [&](int at) {
            std::uint32_t v;
            std::memcpy(&v, block + at, 4);
            return v;
        };
        Risposta risposta;
        risposta.stato = static_cast<std::uint16_t>(u32(0));
        risposta.oltre_limite = u32(4) != 0;
        risposta.corpo.assign(block + 12, block + 12 + u32(8));
        std::free(block);
        return risposta;
    }
};

}  // namespace

Http& http_di_sistema() {
    static HttpJs http;
    return http;
}

}  // namespace trasporto
