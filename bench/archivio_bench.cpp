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
#include "archivio_finto.h"

namespace {

namespace json = boost::json;

// The archive, built once and shared by every benchmark.
archivio::FileSet& archivio_grande() {
    // The function-local static runs this lambda on the first call only, so whichever benchmark
    // asks first builds the archive, before its timed loop starts.
    static archivio::FileSet file = [] {
        archivio::FileSet f;
        auto nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&f});
        nucleo->bloccato([&](Sessione& s) -> json::value {
            auto& st = s.stato();
            // Set before any chat is filled, because riempi_chat copies this id into the sender
            // field of the user's own messages.
            st.id = "0123456789abcdef";
            messaggi::Indice indice(s.file());
            // One counter runs through all the chats by reference, so no message id repeats: chat0
            // takes 1 to 1,000, chat1 takes 1,001 to 2,000 and lunga 200,001 to 210,000.
            std::uint64_t n = 1;
            for (int c = 0; c < 200; ++c) riempi_chat(s, indice, "chat" + std::to_string(c), 1000, c, n);
            riempi_chat(s, indice, "lunga", 10000, 999, n);
            // Cerca opens the index from these same files, so it has to be written here along with
            // the state.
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
    // The core is a temporary, so each iteration times both opening and destroying it.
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
    // Saves go to a private copy, which leaves the shared archive untouched for the other
    // benchmarks.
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
        // Constructed inside the loop, so its cost is part of every measured search.
        messaggi::Indice indice(file);
        // Both words occur only in the phrase at index 2, used when n % 8 is 2: that is 26,250 of
        // the 210,000 messages.
        benchmark::DoNotOptimize(indice.cerca("mare ieri", 100));
    }
    state.counters["indicizzati"] = static_cast<double>(messaggi::Indice(file).quanti());
}
BENCHMARK(Cerca)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
