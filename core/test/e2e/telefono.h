// A registered principal device for the end-to-end tests: a core with its own file set,
// registered through the real flow against a running orvena-server.
#pragma once

#include <boost/json.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archivio/file_set.h"
#include "mls/welcome.h"
#include "nucleo/nucleo.h"
#include "trasporto/http.h"

namespace json = boost::json;

struct Telefono {
    archivio::FileSet file;
    std::unique_ptr<Nucleo> nucleo;
    std::string id;
    std::string token;

    // Registers `numero`, reading the SMS code from the server's development sender file;
    // through `http` when given.
    Telefono(const std::string& server, const std::filesystem::path& file_sms, const std::string& numero,
             trasporto::Http* http = nullptr, Orologio* orologio = nullptr, const std::string& nome_utente = {});
    // A new core over the same archive, as after a restart.
    void riapri();

    // Runs f(Sessione&) under the core's lock; returns the answer as JSON.
    template <class F>
    json::value con_sessione(F&& f) {
        return json::parse(nucleo->bloccato([&](Sessione& s) -> json::value {
            f(s);
            return json::object{{"ok", true}};
        }));
    }

private:
    std::string server_;
    trasporto::Http* http_;
    Orologio* orologio_;
};

// A device linked to a phone: its own files and core, the account from the link.
struct Collegato {
    archivio::FileSet file;
    std::unique_ptr<Nucleo> nucleo;
    std::string id;
    Collegato(const std::string& server, Telefono& telefono, const std::string& nome = "Portatile");
};

// A clock that stands still until a test moves it, starting at the system's time.
struct OrologioFermo : Orologio {
    std::int64_t t = orologio_di_sistema().adesso_ms();
    std::int64_t adesso_ms() const override { return t; }
};

// The real transport with faults on demand, for requests that `colpita` picks: the answer
// of the next one lost after the server handled it, or all of them failing unsent.
class HttpGuasto : public trasporto::Http {
public:
    using Scelta = std::function<bool(const trasporto::Richiesta&)>;
    void perdi_risposta(Scelta colpita) { perdi_ = std::move(colpita); }
    void rete_giu(Scelta colpita) { giu_ = std::move(colpita); }
    void ripristina() { perdi_ = giu_ = nullptr; }
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override;
    std::string ultimo_invio;  // the body of the last POST to /v1/invia

private:
    Scelta perdi_, giu_;
};

// Picks POSTs to `percorso` whose body contains `testo`.
HttpGuasto::Scelta post_a(std::string percorso, std::string testo = {});

// Applies to `gruppo` the commits of others waiting in a device's queue, in order.
void applica_commit_in_coda(const std::string& server, const std::string& token, mls::Gruppo& gruppo);

// Applies the device's queue as a synchronisation pass would (each item, then, with
// `fine`, the groups' end-of-pass step). Answers the application payloads that arrived
// and the notifications.
struct Passo {
    std::vector<json::object> payload;
    json::array notifiche;
};
Passo passo(Telefono& t, bool fine = true);

json::value chiama(Nucleo& n, std::string_view metodo, const json::array& args);
// The stored record of a message, as the archive keeps it; empty when there is none.
json::object messaggio_salvato(Nucleo& n, const std::string& chat, const std::string& id);
// An answer that must be no error (the test fails otherwise), passed on; the error text of one.
json::value ok(json::value risposta);
std::string errore(const json::value& risposta);
json::value comando(Nucleo& n, std::string_view nome, const json::object& dati = {});

// The Welcome messages waiting in a device's queue.
std::vector<mls::Welcome> welcome_in_coda(const std::string& server, const std::string& token);
