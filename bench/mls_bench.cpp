// MLS groups, built natively and as WebAssembly: creating a group and adding N members in
// one commit, a commit with path in a group of 1,000 and its processing by another
// member, a 1 KiB application message, and the sizes of the Welcome and the stored state.
#include <benchmark/benchmark.h>

#include <map>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "mls/gruppo.h"

using namespace mls;

namespace {

Credential credenziale(std::size_t i) {
    Credential c;
    c.identity = cripto::to_bytes("membro-" + std::to_string(i));
    return c;
}

struct Candidati {
    std::vector<KeyPackagePrivato> privati;
    std::vector<Bytes> semi;
    std::vector<KeyPackage> kps;
};

const Candidati& candidati(std::size_t n) {
    static std::map<std::size_t, Candidati> cache;
    auto [it, nuovo] = cache.try_emplace(n);
    if (nuovo)
        for (std::size_t i = 0; i < n; ++i) {
            it->second.semi.push_back(cripto::ed25519_generate().private_key);
            it->second.privati.push_back(crea_key_package(credenziale(i + 1), it->second.semi.back(), {0, UINT64_MAX}));
            it->second.kps.push_back(it->second.privati.back().kp);
        }
    return it->second;
}

Bytes id_gruppo() { return cripto::from_hex("47" + std::string(32, 'a')); }

// A group of 1,000: the founder, a member joined from the Welcome, and the sizes.
struct Mille {
    Gruppo fondatore;
    Gruppo membro;
    std::size_t welcome_byte;
    Mille()
        : fondatore(Gruppo::crea(id_gruppo(), credenziale(0), cripto::ed25519_generate().private_key)),
          membro(fondatore) {
        const auto& c = candidati(999);
        auto creato = fondatore.crea_commit(c.kps, {}, 1000);
        fondatore.applica_in_sospeso();
        welcome_byte = codifica(*creato.welcome).size();
        membro = Gruppo::entra(std::get<Welcome>(creato.welcome->corpo), c.privati[500], c.semi[500], 1000);
    }
};

Mille& mille() {
    static Mille m;
    return m;
}

void CreaGruppoEAggiungi(benchmark::State& state) {
    const auto& c = candidati(static_cast<std::size_t>(state.range(0)));
    Bytes seme = cripto::ed25519_generate().private_key;
    for (auto _ : state) {
        Gruppo g = Gruppo::crea(id_gruppo(), credenziale(0), seme);
        auto creato = g.crea_commit(c.kps, {}, 1000);
        g.applica_in_sospeso();
        benchmark::DoNotOptimize(creato);
    }
}

void CommitConPercorso1000(benchmark::State& state) {
    Mille& m = mille();
    for (auto _ : state) {
        Gruppo g = m.fondatore;
        benchmark::DoNotOptimize(g.crea_commit({}, {}, 1000));
    }
}

void ElaboraCommit1000(benchmark::State& state) {
    Mille& m = mille();
    Gruppo autore = m.fondatore;
    auto creato = autore.crea_commit({}, {}, 1000);
    for (auto _ : state) {
        Gruppo g = m.membro;
        benchmark::DoNotOptimize(g.elabora(creato.commit, 1000));
    }
}

void Messaggio1KiB(benchmark::State& state) {
    Mille& m = mille();
    Gruppo a = m.fondatore, b = m.membro;
    Bytes testo(1024, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(b.elabora(a.cifra(testo), 1000));
}

void Dimensioni1000(benchmark::State& state) {
    Mille& m = mille();
    std::size_t stato = 0;
    for (auto _ : state) benchmark::DoNotOptimize(stato = m.membro.serializza().size());
    state.counters["welcome_KiB"] = static_cast<double>(m.welcome_byte) / 1024;
    state.counters["stato_KiB"] = static_cast<double>(stato) / 1024;
}

}  // namespace

BENCHMARK(CreaGruppoEAggiungi)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CommitConPercorso1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ElaboraCommit1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Messaggio1KiB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Dimensioni1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
