// Native build: libcurl. Each thread keeps one easy handle, reset before every request, so
// that its open connections serve the next request (a group of a thousand fetches a
// thousand key packages); nothing else carries over.
#include <curl/curl.h>

#include <memory>

#include "trasporto/http.h"

namespace trasporto {

namespace {

struct Raccolta {
    CURL* handle;
    const Richiesta& richiesta;
    Bytes corpo;
    bool oltre = false;
};

std::size_t raccogli(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Raccolta*>(user);
    std::size_t n = size * count;
    long stato = 0;
    curl_easy_getinfo(r->handle, CURLINFO_RESPONSE_CODE, &stato);
    if (r->corpo.size() + n > limite_effettivo(r->richiesta, static_cast<std::uint16_t>(stato))) {
        r->oltre = true;
        return 0;  // stops the transfer: the answer is too large anyway
    }
    r->corpo.insert(r->corpo.end(), data, data + n);
    return n;
}

class HttpCurl final : public Http {
public:
    HttpCurl() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    std::optional<Risposta> invia(const Richiesta& richiesta) override {
        thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
        if (!h) return std::nullopt;
        curl_easy_reset(h.get());
        curl_slist* lista = nullptr;
        // Only the headers the core sets: drop curl's own Accept and Expect.
        lista = curl_slist_append(lista, "Accept:");
        lista = curl_slist_append(lista, "Expect:");
        for (const auto& [nome, valore] : richiesta.intestazioni)
            lista = curl_slist_append(lista, (nome + ": " + valore).c_str());
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> intestazioni(lista, curl_slist_free_all);

        Raccolta raccolta{h.get(), richiesta, {}};
        curl_easy_setopt(h.get(), CURLOPT_URL, richiesta.url.c_str());
        curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, richiesta.metodo.c_str());
        curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, intestazioni.get());
        curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, 20L);
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, raccogli);
        curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &raccolta);
        if (richiesta.corpo) {
            curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, richiesta.corpo->data());
            curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(richiesta.corpo->size()));
        }
        CURLcode esito = curl_easy_perform(h.get());
        long stato = 0;
        curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &stato);
        if (stato <= 0 || stato > 65535) return std::nullopt;
        if (raccolta.oltre) return Risposta{static_cast<std::uint16_t>(stato), {}, true};
        if (esito != CURLE_OK) return std::nullopt;
        return Risposta{static_cast<std::uint16_t>(stato), std::move(raccolta.corpo), false};
    }
};

}  // namespace

Http& http_di_sistema() {
    static HttpCurl http;
    return http;
}

}  // namespace trasporto
