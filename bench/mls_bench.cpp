// MLS groups, built natively and as WebAssembly: creating a group and adding N members in
// one commit, processing that commit as a member, joining from its Welcome, a commit with
// path in a group of 1,000 and its processing by another member, a 1 KiB application
// message, and the sizes of the Welcome and the stored state. Each row also reports the
// primitive operations one iteration ran (bench/pavimento.mjs prices them).
#include <benchmark/benchmark.h>

#include <map>

#include "cripto/contatori.h"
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
            it->second.privati.push_back(crea_key_package(credenziale(i + 2), it->second.semi.back(), {0, UINT64_MAX}));
            it->second.kps.push_back(it->second.privati.back().kp);
        }
    return it->second;
}

Bytes id_gruppo() { return cripto::from_hex("47" + std::string(32, 'a')); }

// The primitive operations of one iteration, as counters of the row: a run as the timed
// ones are, after one that warms up (a first message also derives its sender's ratchet).
template <class F>
void conta(benchmark::State& state, F&& una_volta) {
    auto& c = cripto::counters();
    una_volta();
    c.reset();
    una_volta();
    state.counters["firme"] = static_cast<double>(c.signatures.load());
    state.counters["verifiche"] = static_cast<double>(c.verifications.load());
    state.counters["ed25519_byte"] = static_cast<double>(c.ed25519_bytes.load());
    state.counters["x25519_chiavi"] = static_cast<double>(c.x25519_keys.load());
    state.counters["x25519"] = static_cast<double>(c.x25519.load());
    state.counters["kdf"] = static_cast<double>(c.kdf_calls.load());
    state.counters["hash"] = static_cast<double>(c.hash_calls.load());
    state.counters["hash_byte"] = static_cast<double>(c.hashed_bytes.load());
    state.counters["aead"] = static_cast<double>(c.aead_calls.load());
    state.counters["aead_byte"] = static_cast<double>(c.aead_bytes.load());
}

// Bruno is in the group; Ada then adds 1,000 members in one commit.
struct Aggiunta {
    Bytes seme_ada = cripto::ed25519_generate().private_key;
    Gruppo ada = Gruppo::crea(id_gruppo(), credenziale(0), seme_ada);
    Gruppo bruno = ada;
    CommitCreato creato;
    Aggiunta() {
        Bytes seme_bruno = cripto::ed25519_generate().private_key;
        auto kb = crea_key_package(credenziale(1), seme_bruno, {0, UINT64_MAX});
        auto primo = ada.crea_commit({kb.kp}, {}, 1000);
        ada.applica_in_sospeso();
        bruno = Gruppo::entra(std::get<Welcome>(primo.welcome->corpo), kb, seme_bruno, 1000);
        creato = ada.crea_commit(candidati(1000).kps, {}, 1000);
    }
};

Aggiunta& aggiunta() {
    static Aggiunta a;
    return a;
}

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
    auto una = [&] {
        Gruppo g = Gruppo::crea(id_gruppo(), credenziale(0), seme);
        auto creato = g.crea_commit(c.kps, {}, 1000);
        g.applica_in_sospeso();
        benchmark::DoNotOptimize(creato);
    };
    conta(state, una);
    for (auto _ : state) una();
}

// Runs `op` on a fresh copy of `stato` each time; making and dropping the copy is not timed.
template <class Op>
void su_copia(benchmark::State& state, const Gruppo& stato, Op&& op) {
    conta(state, [&] {
        Gruppo g = stato;
        op(g);
    });
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_unique<Gruppo>(stato);
        state.ResumeTiming();
        op(*g);
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
}

void ElaboraAggiunta1000(benchmark::State& state) {
    Aggiunta& a = aggiunta();
    su_copia(state, a.bruno, [&](Gruppo& g) { benchmark::DoNotOptimize(g.elabora(a.creato.commit, 1000)); });
}

void EntraDaWelcome1000(benchmark::State& state) {
    Aggiunta& a = aggiunta();
    const auto& c = candidati(1000);
    const auto& welcome = std::get<Welcome>(a.creato.welcome->corpo);
    auto una = [&] { benchmark::DoNotOptimize(Gruppo::entra(welcome, c.privati[700], c.semi[700], 1000)); };
    conta(state, una);
    for (auto _ : state) una();
}

void CommitConPercorso1000(benchmark::State& state) {
    su_copia(state, mille().fondatore, [](Gruppo& g) { benchmark::DoNotOptimize(g.crea_commit({}, {}, 1000)); });
}

void ElaboraCommit1000(benchmark::State& state) {
    Mille& m = mille();
    Gruppo autore = m.fondatore;
    auto creato = autore.crea_commit({}, {}, 1000);
    su_copia(state, m.membro, [&](Gruppo& g) { benchmark::DoNotOptimize(g.elabora(creato.commit, 1000)); });
}

void Messaggio1KiB(benchmark::State& state) {
    Mille& m = mille();
    Gruppo a = m.fondatore, b = m.membro;  // one message after another, as a conversation goes
    Bytes testo(1024, 'x');
    auto una = [&] { benchmark::DoNotOptimize(b.elabora(a.cifra(testo), 1000)); };
    conta(state, una);
    for (auto _ : state) una();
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
BENCHMARK(ElaboraAggiunta1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EntraDaWelcome1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CommitConPercorso1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ElaboraCommit1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Messaggio1KiB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Dimensioni1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
