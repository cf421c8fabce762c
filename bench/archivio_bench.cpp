// The message store at scale: an archive of 200 chats x 1,000 messages (texts of typical
// length, receipts on the user's own messages, some reactions) plus one chat of 10,000.
// Load, the chat list, one long chat, a save (stato.bin and mls.bin), a search.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include "archivio/file_set.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/indice.h"
#include "nucleo/nucleo.h"
#include "nucleo/operazioni.h"

namespace {

namespace json = boost::json;

const char* const frasi[] = {
    "Ci vediamo domani alle dieci davanti alla stazione?",
    "Ok, porto io i biglietti del treno",
    "Hai visto le foto del mare di ieri? Sono venute benissimo",
    "Sto uscendo adesso dall'ufficio, arrivo tra venti minuti",
    "Ricordati di comprare il pane e il latte tornando a casa",
    "Buon compleanno!!! Tanti auguri da tutti noi",
    "La riunione è spostata a giovedì pomeriggio alle tre",
    "Grazie mille, sei stato gentilissimo",
};

std::string id_di(std::uint64_t n) {
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(n));
    return s;
}

json::object messaggio(std::uint64_t n, std::int64_t ts, const std::string& contatto) {
    const bool mio = n % 2 == 0;
    json::object m{{"id", id_di(n)},  {"mio", mio},   {"da", mio ? "0123456789abcdef" : contatto},
                   {"tipo", "testo"}, {"testo", frasi[n % std::size(frasi)]}, {"ts", ts},
                   {"stato", mio ? 3 : 0}, {"scade", 0}, {"allegato", nullptr}};
    if (mio) {
        m["consegne"] = json::object{{contatto, 3}};
        m["tempi"] = json::object{{contatto, json::array{ts + 1000, ts + 60000, 0}}};
    }
    if (n % 7 == 0) m["reazioni"] = json::object{{contatto, "👍"}};
    return m;
}

// The archive, built once and shared by every benchmark.
archivio::FileSet& archivio_grande() {
    static archivio::FileSet file = [] {
        archivio::FileSet f;
        auto nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&f});
        nucleo->bloccato([&](Sessione& s) -> json::value {
            auto& st = s.stato();
            st.id = "0123456789abcdef";
            messaggi::Indice indice(s.file());
            std::uint64_t n = 1;
            auto riempi = [&](const std::string& chat_id, int quanti, int c) {
                const std::string contatto = id_di(0xa000000000000000ull + static_cast<std::uint64_t>(c));
                st.chat[chat_id] = json::object{{"id", chat_id}, {"tipo", "diretta"}, {"contatto", contatto},
                                                {"nome", "Contatto " + std::to_string(c)}, {"gruppi", json::array{}}};
                auto& chat = st.chat[chat_id].as_object();
                for (int i = 0; i < quanti; ++i, ++n) {
                    auto m = messaggio(n, 1'800'000'000'000 + static_cast<std::int64_t>(n) * 1000, contatto);
                    indice.metti(chat_id, id_di(n), m.at("testo").as_string());
                    messaggi::aggiungi_messaggio(chat, std::move(m));
                }
            };
            for (int c = 0; c < 200; ++c) riempi("chat" + std::to_string(c), 1000, c);
            riempi("lunga", 10000, 999);
            indice.scrivi(s.file());
            s.salva();
            return nullptr;
        });
        f.cambiati();
        return f;
    }();
    return file;
}

std::string chiama(Nucleo& n, std::string_view metodo, const json::array& args) {
    return trova_metodo(metodo)->esegui(n, Argomenti(json::serialize(args)));
}

void Carica(benchmark::State& state) {
    auto& file = archivio_grande();
    for (auto _ : state) benchmark::DoNotOptimize(Nucleo::apri("", {}, "http://server.example", Ambiente{&file}));
    state.counters["stato_MB"] = static_cast<double>(file.read("stato.bin")->size()) / 1e6;
}
BENCHMARK(Carica)->Unit(benchmark::kMillisecond);

void ElencoChat(benchmark::State& state) {
    auto nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&archivio_grande()});
    for (auto _ : state) benchmark::DoNotOptimize(chiama(*nucleo, "elenco_chat", {}));
}
BENCHMARK(ElencoChat)->Unit(benchmark::kMillisecond);

void Messaggi10000(benchmark::State& state) {
    auto nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&archivio_grande()});
    for (auto _ : state) benchmark::DoNotOptimize(chiama(*nucleo, "messaggi", {"lunga", false}));
}
BENCHMARK(Messaggi10000)->Unit(benchmark::kMillisecond);

void Salva(benchmark::State& state) {
    archivio::FileSet copia = archivio_grande();
    auto nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&copia});
    for (auto _ : state)
        nucleo->bloccato([](Sessione& s) -> json::value {
            s.salva();
            return nullptr;
        });
}
BENCHMARK(Salva)->Unit(benchmark::kMillisecond);

void Cerca(benchmark::State& state) {
    auto& file = archivio_grande();
    for (auto _ : state) {
        messaggi::Indice indice(file);
        benchmark::DoNotOptimize(indice.cerca("mare ieri", 100));
    }
    state.counters["indicizzati"] = static_cast<double>(messaggi::Indice(file).quanti());
}
BENCHMARK(Cerca)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
