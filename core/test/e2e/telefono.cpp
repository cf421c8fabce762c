/*
 * Lets the end-to-end tests drive real cores through their JSON entry points, against a running
 * server. Calls go in as JSON text and come back parsed, with failures carried in an "errore"
 * field that the tests either rule out or read. A phone must finish registering before its id and
 * token can be used, and a computer is linked through a phone that already has. The core can be
 * closed and reopened over the same file set, which is how tests imitate a restart. Other helpers
 * read the server's queue directly or make chosen requests fail.
 */
#include "telefono.h"

#include <gtest/gtest.h>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cripto/encoding.h"
#include "gruppi/passo_gruppi.h"
#include "messaggi/archivio_chat.h"
#include "nucleo/operazioni.h"
#include "sincronizzazione/elemento.h"
#include "profilo_mls/gruppi_mls.h"
#include "trasporto/server.h"

json::value chiama(Nucleo& n, std::string_view metodo, const json::array& args) {
    const std::string testo = json::serialize(args);
    // The typed table is consulted first and the general one only if it lacks the name. An unknown
    // name throws, so a misspelt method cannot pass for an error answered by the core.
    const VoceMetodo* voce = trova_metodo_tipizzato(metodo);
    if (!voce) voce = trova_metodo(metodo);
    if (!voce) throw std::runtime_error("metodo sconosciuto");
    return json::parse(voce->esegui(n, Argomenti(testo)));
}

// Gives a copy that stays valid after the session is released, or an empty object when the chat or
// the message does not exist.
json::object messaggio_salvato(Nucleo& n, const std::string& chat, const std::string& id) {
    json::object out;
    n.bloccato([&](Sessione& s) -> json::value {
        const auto* c = messaggi::trova_chat(s.stato(), chat);
        const auto i = c ? messaggi::indice_messaggio(*c, id) : -1;
        if (i >= 0) out = c->at("messaggi").as_array()[static_cast<std::size_t>(i)].as_object();
        return nullptr;
    });
    return out;
}

// Runs a pass by hand: fetch, apply and confirm, repeated until the queue is empty, keeping the
// application payloads for the test to inspect.
Passo passo(Telefono& t, bool fine) {
    Passo out;
    t.con_sessione([&](Sessione& s) {
        bool richieste = false;
        for (;;) {
            const auto coda = s.server_api().leggi("/v1/coda?attendi=0").as_object();
            // Overwritten at each fetch, so fine_passo receives the flag from the last answer, the
            // one with no messages.
            richieste = coda.at("rg").to_number<std::int64_t>() != 0;
            std::int64_t fino = 0;
            for (const auto& m : coda.at("messaggi").as_array()) {
                const auto seq = m.at("seq").to_number<std::int64_t>();
                // Moves on even for messages skipped as already applied, so they are confirmed too
                // and not fetched forever. With ultimo_seq 7 and a queue of 6, 7, 8, only 8 is
                // applied and 8 is confirmed. This relies on ascending order.
                fino = seq;
                if (static_cast<std::uint64_t>(seq) <= s.stato().ultimo_seq) continue;
                auto e = sincronizzazione::applica_elemento(s, m.at("dati").as_string());
                if (e.ricevuto.tipo == messaggi::Ricevuto::Tipo::applicazione) out.payload.push_back(e.ricevuto.payload);
                s.stato().ultimo_seq = static_cast<std::uint64_t>(seq);
            }
            if (fino == 0) break;
            s.server_api().chiama("/v1/coda/conferma", json::object{{"fino", fino}});
            s.salva();
        }
        if (fine) out.notifiche = conversazioni::fine_passo(s, richieste);
    });
    return out;
}

// Records a failure with the whole answer but does not stop the test, and returns the answer so
// that calls can be chained.
json::value ok(json::value risposta) {
    EXPECT_FALSE(risposta.as_object().contains("errore")) << json::serialize(risposta);
    return risposta;
}

std::string errore(const json::value& risposta) {
    const auto* e = risposta.as_object().if_contains("errore");
    return e ? std::string(e->as_string()) : "";
}

json::value comando(Nucleo& n, std::string_view nome, const json::object& dati) {
    return json::parse(n.comando(nome, json::serialize(dati)));
}

// Only reads: nothing is confirmed, so the messages stay queued for the phone's own pass.
std::vector<mls::Welcome> welcome_in_coda(const std::string& server, const std::string& token) {
    std::vector<mls::Welcome> out;
    auto coda = trasporto::Server(trasporto::http_di_sistema(), server, token).leggi("/v1/coda?attendi=0");
    for (const auto& m : coda.at("messaggi").as_array()) {
        auto letto = gruppi_mls::messaggio_ammesso(cripto::from_base64(m.at("dati").as_string()));
        if (letto && letto->wire_format() == mls::FormatoMessaggio::welcome)
            out.push_back(std::get<mls::Welcome>(letto->corpo));
    }
    return out;
}

namespace {

std::string ultimo_codice(const std::filesystem::path& file, const std::string& numero) {
    std::ifstream in(file);
    std::string riga, codice;
    while (std::getline(in, riga)) {
        std::istringstream r(riga);
        std::string n, c;
        // No early exit, because the last match wins: a number registered twice has two lines, and
        // only the newer code is wanted.
        if (r >> n >> c && n == numero) codice = c;
    }
    if (codice.empty()) throw std::runtime_error("nessun codice per " + numero);
    return codice;
}

}  // namespace

// Each step needs the one before: the challenge feeds the code request, and the code is then read
// from the server's SMS file. Any failure throws, so no test runs with a half-registered phone.
Telefono::Telefono(const std::string& server, const std::filesystem::path& file_sms, const std::string& numero,
                   trasporto::Http* http, Orologio* orologio, const std::string& nome_utente)
    : server_(server), http_(http), orologio_(orologio) {
    riapri();
    auto sfida = chiama(*nucleo, "prepara_verifica", {});
    auto richiesta = chiama(*nucleo, "richiedi_codice", {numero, sfida.at("sfida"), sfida.at("bit")});
    if (richiesta.as_object().contains("errore")) throw std::runtime_error(json::serialize(richiesta));
    auto conferma = chiama(*nucleo, "conferma_codice", {numero, ultimo_codice(file_sms, numero), nullptr,
                                                nome_utente.empty() ? json::value(nullptr) : json::value(nome_utente), nullptr});
    if (!conferma.as_object().contains("ok")) throw std::runtime_error(json::serialize(conferma));
    id = json::value_to<std::string>(conferma.at("id"));
    con_sessione([&](Sessione& s) { token = s.stato().token.value(); });
}

Collegato::Collegato(const std::string& server, Telefono& telefono, const std::string& nome)
    : nucleo(Nucleo::apri("", {}, server, Ambiente{&file})) {
    const auto qr = ok(comando(*nucleo, "collega_inizia", {{"nome", nome}, {"tipo", "computer"}})).at("qr");
    id = std::string(ok(comando(*telefono.nucleo, "collega_approva", {{"qr", qr}})).at("dispositivo").as_string());
    // No wait is needed, since the phone approved on the line above.
    EXPECT_EQ(ok(comando(*nucleo, "collega_attendi", {{"attesa", 0}})).at("stato"), "approvato");
}

void Telefono::riapri() {
    // The old core is destroyed first; with the assignment alone, the new one would open the same
    // files while the old was still alive.
    nucleo.reset();
    nucleo = Nucleo::apri("", {}, server_, Ambiente{&file, orologio_, nullptr, http_});
}

std::optional<trasporto::Risposta> HttpGuasto::invia(const trasporto::Richiesta& r) {
    // Noted before any failure is applied, so a test can inspect even a post that never left.
    if (r.metodo == "POST" && r.url.ends_with("/v1/invia") && r.corpo) ultimo_invio.assign(r.corpo->begin(), r.corpo->end());
    if (giu_ && giu_(r)) return std::nullopt;
    if (perdi_ && perdi_(r)) {
        // Cleared before sending, so one request is lost and a retry gets through. Unlike giu_,
        // the server does receive this one; only its answer disappears.
        perdi_ = nullptr;
        trasporto::http_di_sistema().invia(r);
        return std::nullopt;
    }
    return trasporto::http_di_sistema().invia(r);
}

HttpGuasto::Scelta post_a(std::string percorso, std::string testo) {
    // Captures copies, because the selector is called long after the arguments are gone.
    return [percorso, testo](const trasporto::Richiesta& r) {
        if (r.metodo != "POST" || r.url.find(percorso) == std::string::npos) return false;
        const std::string corpo = r.corpo ? std::string(r.corpo->begin(), r.corpo->end()) : std::string();
        return corpo.find(testo) != std::string::npos;
    };
}

void applica_commit_in_coda(const std::string& server, const std::string& token, mls::Gruppo& gruppo) {
    auto coda = trasporto::Server(trasporto::http_di_sistema(), server, token).leggi("/v1/coda?attendi=0");
    for (const auto& m : coda.at("messaggi").as_array()) {
        auto letto = gruppi_mls::messaggio_ammesso(cripto::from_base64(m.at("dati").as_string()));
        // A Welcome opens a group and cannot advance one already held, so it is passed over along
        // with anything unreadable.
        if (!letto || letto->wire_format() == mls::FormatoMessaggio::welcome) continue;
        try {
            gruppo.elabora(*letto, static_cast<std::uint64_t>(std::time(nullptr)));
        } catch (const std::exception&) {
            // another group's, or one of an epoch already passed
        }
    }
}
