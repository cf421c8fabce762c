// Groups and sending end to end against a running orvena-server: crea_gruppo with 100
// and 1,000 members (their key packages fetched from the server one account at a time),
// adding one member to a 1,000-member group and removing one, with the sizes of the
// Welcome, the commit and mls.bin; invia_testo on an archive of 200,000 messages. The same
// program runs natively and in WebAssembly (node).
//
// ORVENA_BENCH_SERVER is the server's URL; ORVENA_BENCH_ACCOUNT a JSON file of accounts
// ({id, token}) made by the server's operator command, the first being the creator.
// bench/gruppi_e2e.mjs prepares both.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archivio/file_set.h"
#include "cripto/encoding.h"
#include "cripto/random.h"
#include "mls/key_package.h"
#include "messaggi/indice.h"
#include "mls/memoria.h"
#include "mls/strutture.h"
#include "nucleo/nucleo.h"
#include "nucleo/operazioni.h"
#include "profilo_mls/identita_mls.h"
#include "profilo_mls/pacchetti.h"
#include "messaggi/archivio_chat.h"
#include "trasporto/server.h"
#include "archivio_finto.h"
#include "memoria.h"

namespace {

namespace json = boost::json;

struct Account {
    std::string id, token;
};

// The largest Welcome and commit that went to the server, as MLS bytes.
class HttpMisurato : public trasporto::Http {
public:
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        if (r.corpo && r.url.ends_with("/v1/invia")) {
            boost::system::error_code ec;
            const auto v = json::parse(std::string(r.corpo->begin(), r.corpo->end()), ec);
            if (!ec && v.is_object()) {
                const auto& o = v.get_object();
                const std::size_t byte = cripto::from_base64(o.at("dati").as_string()).size();
                if (o.contains("commit")) commit = byte;
                else if (o.contains("gruppo")) welcome = byte;
            }
        }
        const auto t0 = std::chrono::steady_clock::now();
        auto risposta = trasporto::http_di_sistema().invia(r);
        if (std::getenv("ORVENA_BENCH_TRACCIA"))
            std::fprintf(stderr, "%s %s %zu %.1f ms\n", r.metodo.c_str(), r.url.c_str(), r.corpo ? r.corpo->size() : 0,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        return risposta;
    }
    std::size_t welcome = 0, commit = 0;
};

struct Banco {
    std::string server;
    std::vector<Account> account;
    archivio::FileSet file;
    HttpMisurato http;
    std::unique_ptr<Nucleo> nucleo;

    static Banco& uno() {
        static Banco b;
        return b;
    }

    Banco() {
        const char* url = std::getenv("ORVENA_BENCH_SERVER");
        const char* file_account = std::getenv("ORVENA_BENCH_ACCOUNT");
        if (!url || !file_account) return;
        server = url;
        std::ifstream in(file_account);
        const auto v = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        for (const auto& a : v.as_array())
            account.push_back({std::string(a.at("id").as_string()), std::string(a.at("token").as_string())});
        Ambiente ambiente;
        ambiente.file = &file;
        ambiente.http = &http;
        nucleo = Nucleo::apri("bench", cripto::Bytes(32, 0), server, ambiente);
        // The creator: the first account, with a signing key of its own.
        nucleo->bloccato([&](Sessione& s) -> json::value {
            s.stato().id = account[0].id;
            s.stato().token = account[0].token;
            identita::salva_seme_firma(s.mls(), cripto::system_random().bytes(32));
            s.salva();
            return nullptr;
        });
    }

    bool pronto() const { return nucleo && account.size() > 1; }

    // `n` key packages for each of the accounts [da, a), uploaded with their tokens.
    void pubblica(std::size_t da, std::size_t a, std::size_t n) {
        const auto adesso = static_cast<std::uint64_t>(std::time(nullptr));
        for (std::size_t i = da; i < a && i < account.size(); ++i) {
            archivio::StatoNucleo stato;
            stato.id = account[i].id;
            const auto credenziale = identita::credenziale(stato);
            const auto seme = cripto::system_random().bytes(32);
            json::array lista;
            for (std::size_t k = 0; k < n; ++k)
                lista.emplace_back(cripto::to_base64(mls::codifica(
                    mls::crea_key_package(credenziale, seme, {adesso - 3600, adesso + 86400}, cripto::system_random()).kp)));
            trasporto::Server(trasporto::http_di_sistema(), server, account[i].token)
                .chiama("/v1/keypackages", json::object{{"lista", std::move(lista)}});
        }
    }

    json::value chiama(std::string_view metodo, const json::array& args) {
        const std::string risposta = trova_metodo(metodo)->esegui(*nucleo, Argomenti(json::serialize(args)));
        auto v = json::parse(risposta);
        if (v.as_object().contains("errore")) throw std::runtime_error(risposta);
        return v;
    }

    // Accounts 1..n, each with a fresh key package (every group uses one up).
    json::array membri(std::size_t n) {
        pubblica(1, n + 1, 1);
        json::array out;
        for (std::size_t i = 1; i <= n; ++i) out.emplace_back(account[i].id);
        return out;
    }

    std::string crea(std::size_t n) {
        const auto m = membri(n);
        return std::string(chiama("crea_gruppo", {"Banco", json::serialize(m)}).at("id").as_string());
    }

    // What the archive keeps for the group, and the whole key store.
    void misura_archivio(benchmark::State& state, const std::string& chat) {
        nucleo->bloccato([&](Sessione& s) -> json::value {
            auto g = mls::carica_gruppo(s.mls(), cripto::from_hex(chat.substr(2)), identita::autenticazione());
            state.counters["gruppo_byte"] = g ? static_cast<double>(g->serializza().size()) : 0;
            return nullptr;
        });
        const auto* f = file.read("mls.bin");
        state.counters["mls_bin_byte"] = f ? static_cast<double>(f->size()) : 0;
    }

    std::string grande;  // the last 1,000-member group made

    // A core of its own for account `i`, over its own files.
    std::unique_ptr<Nucleo> core_di(std::size_t i, archivio::FileSet& file) {
        Ambiente ambiente;
        ambiente.file = &file;
        auto n = Nucleo::apri("banco" + std::to_string(i), cripto::Bytes(32, 0), server, ambiente);
        n->bloccato([&](Sessione& s) -> json::value {
            s.stato().id = account[i].id;
            s.stato().token = account[i].token;
            identita::salva_seme_firma(s.mls(), cripto::system_random().bytes(32));
            s.salva();
            return nullptr;
        });
        return n;
    }

    json::object ultimo_allegato;  // what InviaAllegato sent, for LeggiAllegato
};

constexpr std::size_t mille = 1000;

void CreaGruppo(benchmark::State& state) {
    auto& b = Banco::uno();
    const auto n = static_cast<std::size_t>(state.range(0));
    if (!b.pronto() || b.account.size() < n + 1) return state.SkipWithError("ORVENA_BENCH_SERVER e ORVENA_BENCH_ACCOUNT mancano");
    std::string chat;
    for (auto _ : state) {
        state.PauseTiming();
        const auto m = b.membri(n);
        state.ResumeTiming();
        chat = std::string(b.chiama("crea_gruppo", {"Banco", json::serialize(m)}).at("id").as_string());
    }
    if (n == mille) b.grande = chat;
    state.counters["welcome_byte"] = static_cast<double>(b.http.welcome);
    b.misura_archivio(state, chat);
}
BENCHMARK(CreaGruppo)->Arg(100)->Arg(mille)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One member into a 1,000-member group, or out of it: each a server-ordered commit, with
// the Welcome for the newcomer.
void AggiungiETogliUno(benchmark::State& state) {
    auto& b = Banco::uno();
    if (!b.pronto() || b.account.size() < mille + 2) return state.SkipWithError("ORVENA_BENCH_SERVER e ORVENA_BENCH_ACCOUNT mancano");
    if (b.grande.empty()) b.grande = b.crea(mille);
    const json::array nuovo{b.account[mille + 1].id};
    const bool togli = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        b.pubblica(mille + 1, mille + 2, 1);
        if (!togli) state.ResumeTiming();
        b.chiama("aggiungi_membri", {b.grande, json::serialize(nuovo)});
        if (togli) state.ResumeTiming();
        else state.PauseTiming();
        b.chiama("rimuovi_membro", {b.grande, nuovo[0]});
        if (!togli) state.ResumeTiming();
    }
    state.counters["commit_byte"] = static_cast<double>(b.http.commit);
    b.misura_archivio(state, b.grande);
}
BENCHMARK(AggiungiETogliUno)->ArgName("togli")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// `invia_testo` on a large archive: the chat with account 1 is one of `chat` chats of
// `per_chat` messages each (200,000 messages either way). Encrypting, the post and the
// save of the whole archive are in the time.
void InviaTesto(benchmark::State& state) {
    auto& b = Banco::uno();
    if (!b.pronto()) return state.SkipWithError("ORVENA_BENCH_SERVER e ORVENA_BENCH_ACCOUNT mancano");
    const auto chat = static_cast<int>(state.range(0));
    const auto per_chat = static_cast<int>(state.range(1));
    archivio::FileSet file;
    auto nucleo = b.core_di(0, file);
    b.pubblica(1, 2, 1);
    const std::string contatto = b.account[1].id;
    trova_metodo("apri_chat")->esegui(*nucleo, Argomenti(json::serialize(json::array{contatto, "Banco"})));
    nucleo->bloccato([&](Sessione& s) -> json::value {
        messaggi::Indice indice(s.file());
        std::uint64_t n = 1;
        riempi_chat(s, indice, contatto, per_chat, 0, n);
        for (int c = 1; c < chat; ++c) riempi_chat(s, indice, "chat" + std::to_string(c), per_chat, c, n);
        indice.scrivi(s.file());
        s.salva();
        return nullptr;
    });
    const std::string args = json::serialize(json::array{contatto, "Ci vediamo domani alle dieci davanti alla stazione?"});
    for (auto _ : state) {
        const std::string risposta = trova_metodo("invia_testo")->esegui(*nucleo, Argomenti(args));
        if (risposta.find("\"errore\"") != std::string::npos) return state.SkipWithError(risposta.c_str());
    }
    state.counters["stato_MB"] = static_cast<double>(file.read("stato.bin")->size()) / 1e6;
}
BENCHMARK(InviaTesto)->Args({200, 1000})->Args({50, 4000})->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t venticinque_mib = 25u * 1024 * 1024;

// A 25 MiB file to account 1 in a one-to-one chat, handed as bytes beside the JSON as the
// page does: encryption, the upload to the server, the clear copy and the message.
void InviaAllegato(benchmark::State& state) {
    auto& b = Banco::uno();
    if (!b.pronto()) return state.SkipWithError("ORVENA_BENCH_SERVER e ORVENA_BENCH_ACCOUNT mancano");
    archivio::FileSet file;
    auto nucleo = b.core_di(0, file);
    b.pubblica(1, 2, 1);
    const std::string contatto = b.account[1].id;
    trova_metodo("apri_chat")->esegui(*nucleo, Argomenti(json::serialize(json::array{contatto, "Banco"})));
    const cripto::Bytes dati = cripto::system_random().bytes(venticinque_mib);
    const std::string args = json::serialize(json::object{{"chat", contatto}, {"tipo", "file"}, {"nome", "banco.bin"}});
    std::string id;
    for (auto _ : state) {
        state.PauseTiming();
        nucleo->imposta_binario(dati);
        state.ResumeTiming();
        const std::string risposta = nucleo->comando("invia_allegato", args);
        if (risposta.find("\"errore\"") != std::string::npos) return state.SkipWithError(risposta.c_str());
        id = std::string(json::parse(risposta).at("id").as_string());
    }
    state.counters["memoria_MiB"] = memoria_mib();
    nucleo->bloccato([&](Sessione& s) -> json::value {
        const auto* chat = messaggi::trova_chat(s.stato(), contatto);
        const auto i = messaggi::indice_messaggio(*chat, id);
        b.ultimo_allegato = chat->at("messaggi").as_array()[static_cast<std::size_t>(i)].at("allegato").as_object();
        return nullptr;
    });
}
BENCHMARK(InviaAllegato)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Account 1 reads that file: the download, decryption, the fingerprint, the clear copy,
// and the Base64 answer the interface gets.
void LeggiAllegato(benchmark::State& state) {
    auto& b = Banco::uno();
    if (!b.pronto() || b.ultimo_allegato.empty()) return state.SkipWithError("InviaAllegato non ha inviato nulla");
    archivio::FileSet file;
    auto nucleo = b.core_di(1, file);
    json::object allegato = b.ultimo_allegato;
    allegato.erase("locale");
    const std::string mittente = b.account[0].id;
    const std::string id = "00000000000000a1";
    const auto prepara = [&] {
        nucleo->bloccato([&](Sessione& s) -> json::value {
            s.stato().chat[mittente] = json::object{{"id", mittente}, {"tipo", "diretta"}, {"nome", "Banco"}, {"gruppi", json::array{}},
                                                    {"messaggi", json::array{json::object{{"id", id}, {"mio", false}, {"da", mittente},
                                                                                           {"tipo", "allegato"}, {"testo", ""}, {"ts", 1},
                                                                                           {"stato", 0}, {"allegato", allegato}}}}};
            s.salva();
            return nullptr;
        });
    };
    const std::string args = json::serialize(json::array{mittente, id});
    for (auto _ : state) {
        state.PauseTiming();
        prepara();
        state.ResumeTiming();
        const std::string risposta = trova_metodo("leggi_allegato")->esegui(*nucleo, Argomenti(args));
        if (risposta.find("\"errore\"") != std::string::npos) return state.SkipWithError(risposta.c_str());
    }
    state.counters["memoria_MiB"] = memoria_mib();
}
BENCHMARK(LeggiAllegato)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Synchronisation of account 1 on an archive of 200 chats x 1,000 messages: one pass
// applying 1,000 queued items over 20 groups (20 Welcomes, 20 names, 960 texts), a pass
// with one text, and a pass with nothing, which must write no file.
struct Ricevente {
    archivio::FileSet file_r, file_m;
    std::unique_ptr<Nucleo> r, mittente;
    std::vector<std::string> gruppi;

    explicit Ricevente(Banco& b) : r(b.core_di(1, file_r)), mittente(b.core_di(0, file_m)) {
        r->bloccato([&](Sessione& s) -> json::value {
            pacchetti::rifornisci(s, true, true);  // only its own on the server: others cannot be opened
            messaggi::Indice indice(s.file());
            std::uint64_t n = 1;
            for (int c = 0; c < 200; ++c) riempi_chat(s, indice, "chat" + std::to_string(c), 1000, c, n);
            indice.scrivi(s.file());
            s.salva();
            return nullptr;
        });
        passo();  // whatever waited for account 1 before
    }
    // One for the three benchmarks: its key packages are the ones the server hands out.
    static Ricevente& uno(Banco& b) {
        static Ricevente r(b);
        return r;
    }
    std::string passo() { return trova_metodo("sincronizza")->esegui(*r, Argomenti("[0]")); }
    void testo(const std::string& chat, const std::string& t) {
        const std::string args = json::serialize(json::array{chat, t});
        const std::string risposta = trova_metodo("invia_testo")->esegui(*mittente, Argomenti(args));
        if (risposta.find("\"errore\"") != std::string::npos) throw std::runtime_error(risposta);
    }
};

void SincronizzaMille(benchmark::State& state) {
    auto& b = Banco::uno();
    if (!b.pronto()) return state.SkipWithError("ORVENA_BENCH_SERVER e ORVENA_BENCH_ACCOUNT mancano");
    auto& r = Ricevente::uno(b);
    for (auto _ : state) {
        state.PauseTiming();
        // Twenty Welcomes take twenty of its key packages: a repetition needs fresh ones.
        r.r->bloccato([](Sessione& s) -> json::value {
            pacchetti::rifornisci(s, true);
            return nullptr;
        });
        for (int g = 0; g < 20; ++g) {
            const std::string args = json::serialize(json::array{"Banco " + std::to_string(g), json::serialize(json::array{b.account[1].id})});
            const auto creato = json::parse(trova_metodo("crea_gruppo")->esegui(*r.mittente, Argomenti(args)));
            if (creato.as_object().contains("errore")) return state.SkipWithError(json::serialize(creato).c_str());
            const std::string chat(creato.at("id").as_string());
            for (int i = 0; i < 48; ++i) r.testo(chat, "Ci vediamo domani alle dieci davanti alla stazione?");
        }
        state.ResumeTiming();
        const std::string risposta = r.passo();
        state.PauseTiming();
        const auto v = json::parse(risposta);
        if (v.as_object().contains("errore") || !v.as_object().contains("chat")) return state.SkipWithError(risposta.substr(0, 2000).c_str());
        state.counters["chat_nuove"] = static_cast<double>(v.at("chat").as_array().size());
        state.ResumeTiming();
    }
}
BENCHMARK(SincronizzaMille)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SincronizzaUno(benchmark::State& state) {
    auto& b = Banco::uno();
    if (!b.pronto()) return state.SkipWithError("ORVENA_BENCH_SERVER e ORVENA_BENCH_ACCOUNT mancano");
    auto& r = Ricevente::uno(b);
    const auto creato = json::parse(trova_metodo("apri_chat")->esegui(*r.mittente, Argomenti(json::serialize(json::array{b.account[1].id, "Banco"}))));
    const std::string chat(creato.at("id").as_string());
    r.testo(chat, "primo");
    r.passo();
    for (auto _ : state) {
        state.PauseTiming();
        r.testo(chat, "Ci vediamo domani alle dieci davanti alla stazione?");
        state.ResumeTiming();
        const std::string risposta = r.passo();
        if (risposta.find("\"nuovi\":1") == std::string::npos) return state.SkipWithError(risposta.c_str());
    }
}
BENCHMARK(SincronizzaUno)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void SincronizzaVuoto(benchmark::State& state) {
    auto& b = Banco::uno();
    if (!b.pronto()) return state.SkipWithError("ORVENA_BENCH_SERVER e ORVENA_BENCH_ACCOUNT mancano");
    auto& r = Ricevente::uno(b);
    r.passo();
    r.file_r.cambiati();
    std::size_t scritti = 0;
    for (auto _ : state) {
        r.passo();
        scritti += r.file_r.cambiati().size();
    }
    state.counters["file_scritti"] = static_cast<double>(scritti);
}
BENCHMARK(SincronizzaVuoto)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
