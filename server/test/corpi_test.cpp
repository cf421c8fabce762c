// Queued items' data stored once for all their devices: a body lives as long as a queue
// row references it, and a database of the earlier schema keeps its queues.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "cripto/random.h"
#include "magazzino.h"
#include "rotte.h"

namespace json = boost::json;
namespace fs = std::filesystem;
using server::Identita;

namespace {

// A folder of its own, with the clock file the store reads the time from.
struct Cartella {
    // Eight random bytes give sixteen hex digits, so tests running at the same time get different
    // folders.
    fs::path percorso = fs::temp_directory_path() / ("orvena-corpi-" + cripto::to_hex(cripto::system_random().bytes(8)));
    Cartella() { fs::create_directories(percorso); }
    // Each test declares its Cartella first, so it is destroyed last, after the database inside
    // the folder has closed its file.
    ~Cartella() { fs::remove_all(percorso); }
    std::string file(const char* nome) const { return (percorso / nome).string(); }
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next reading of the clock finds the whole new value.
    void ora(std::int64_t ms) const { std::ofstream(file("orologio")) << ms; }
};

// Base64 makes four characters of every three bytes: 30,000 bytes become 40,000 characters, and
// 600 become 800. The sizes and quotas checked below count these characters, not the random bytes.
std::string dati_a_caso(std::size_t byte) { return cripto::to_base64(cripto::system_random().bytes(byte)); }

std::int64_t numero(server::Database& db, const std::string& sql) {
    auto q = db.prepara(sql);
    q.passo();
    return q.intero(0);
}

std::int64_t corpi(server::Database& db) { return numero(db, "SELECT count(*) FROM corpo"); }

// What coda() gives a device, as (seq, dati).
std::vector<std::pair<std::int64_t, std::string>> letti(server::Magazzino& m, const Identita& d) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    // Reading takes nothing out of the queue: two calls in a row return the same items, and it is
    // conferma() that removes them.
    for (auto& e : m.coda(d, 16u << 20)) out.emplace_back(e.seq, std::move(e.dati));
    return out;
}

// The device's quota counters (items, bytes).
using Contatori = std::pair<std::int64_t, std::int64_t>;
Contatori contatori(server::Database& db, const Identita& d) {
    // Both columns are needed to pick one device: in the migration test two accounts each have a
    // device with the id "-".
    auto q = db.prepara("SELECT coda_elementi, coda_byte FROM dispositivo WHERE account = ? AND id = ?");
    q.lega(1, d.account).lega(2, d.dispositivo);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so fits only functions
    // returning void.
    EXPECT_TRUE(q.passo());
    return {q.intero(0), q.intero(1)};
}

// Items first, then bytes: 100,000 and 1 GiB, far above what these tests queue, so a refusal can
// come only from a quota written out in the call.
constexpr server::QuotaCoda senza_limite{100000, 1LL << 30};

}  // namespace

TEST(CodaCorpi, ABodyIsStoredOnceAndGoesOnlyWithTheLastConfirmation) {
    Cartella c;
    c.ora(1'800'000'000'000);
    server::Database db(c.file("db"));
    server::Orologio orologio(c.file("orologio"));
    server::Magazzino m(db, orologio);
    const auto a = m.crea_account().identita, b = m.crea_account().identita, k = m.crea_account().identita;
    const auto k2 = m.crea_dispositivo(k.account).identita;
    // The clock stands still until ora() is called again, so with a day's margin nothing expires
    // during this test.
    const auto scade = orologio.adesso_ms() + 86'400'000;

    const std::string x = dati_a_caso(30'000), y = dati_a_caso(600);
    ASSERT_EQ(m.accoda(a.account, {b, k, k2}, x, scade, std::nullopt, senza_limite), server::Accodato::si);
    ASSERT_EQ(m.accoda(a.account, {b}, y, scade, std::nullopt, senza_limite), server::Accodato::si);
    EXPECT_EQ(corpi(db), 2);
    // The sum is 40,000 + 800 = 40,800; one copy of x per device would make it 120,800.
    EXPECT_EQ(numero(db, "SELECT sum(length(dati)) FROM corpo"), static_cast<std::int64_t>(x.size() + y.size()));
    // Each queue still counts the whole item against its quota.
    EXPECT_EQ(contatori(db, b), Contatori(2, x.size() + y.size()));
    EXPECT_EQ(contatori(db, k2), Contatori(1, x.size()));

    // Sequence numbers belong to each queue and start at 1, so x is number 1 for all three
    // devices, while y is number 2 for b.
    m.conferma(b, 1);
    m.conferma(k, 1);
    EXPECT_EQ(corpi(db), 2);  // k2 has not confirmed yet
    EXPECT_EQ(letti(m, k2), (std::vector<std::pair<std::int64_t, std::string>>{{1, x}}));
    EXPECT_EQ(letti(m, b), (std::vector<std::pair<std::int64_t, std::string>>{{2, y}}));
    m.conferma(k2, 0);  // before its item: nothing goes
    EXPECT_EQ(corpi(db), 2);
    m.conferma(k2, 1);
    EXPECT_EQ(corpi(db), 1);
    EXPECT_EQ(numero(db, "SELECT length(dati) FROM corpo"), static_cast<std::int64_t>(y.size()));
    m.conferma(b, 2);
    EXPECT_EQ(corpi(db), 0);
    for (const auto& d : {b, k, k2}) EXPECT_EQ(contatori(db, d), Contatori(0, 0));

    // A send refused for one queue's quota leaves no body behind, nor a row anywhere.
    ASSERT_EQ(m.accoda(a.account, {b}, y, scade, std::nullopt, senza_limite), server::Accodato::si);
    // b already holds y, so a limit of one item stops it, while k, listed first, is empty and has
    // room. The refusal must therefore undo whatever was done for k.
    EXPECT_EQ(m.accoda(a.account, {k, b}, x, scade, std::nullopt, {1, 1LL << 30}), server::Accodato::coda_piena);
    // Now the bytes decide: x alone is 40,000, equal to the limit, but b would reach 40,800 with
    // the y it holds.
    EXPECT_EQ(m.accoda(a.account, {k, b}, x, scade, std::nullopt, {10, 40'000}), server::Accodato::coda_piena);
    EXPECT_EQ(corpi(db), 1);
    EXPECT_TRUE(letti(m, k).empty());
    EXPECT_EQ(contatori(db, k), Contatori(0, 0));
    // Nor does a send whose devices are all gone.
    EXPECT_EQ(m.accoda(a.account, {{b.account, "0123456789abcdef"}}, x, scade, std::nullopt, senza_limite),
              server::Accodato::si);
    EXPECT_EQ(corpi(db), 1);
    // A body is also stored once when a device is listed twice, and its queue gets it once.
    ASSERT_EQ(m.accoda(a.account, {k, k2, k}, x, scade, std::nullopt, senza_limite), server::Accodato::si);
    EXPECT_EQ(corpi(db), 2);
    EXPECT_EQ(letti(m, k).size(), 1u);
}

TEST(CodaCorpi, ExpiredItemsStayHiddenAndTheirBodiesGoWithTheirRows) {
    Cartella c;
    const std::int64_t t = 1'800'000'000'000;
    c.ora(t);
    server::Database db(c.file("db"));
    server::Orologio orologio(c.file("orologio"));
    server::Magazzino m(db, orologio);
    const auto a = m.crea_account().identita, b = m.crea_account().identita, k = m.crea_account().identita;
    const std::string x = dati_a_caso(3000), y = dati_a_caso(300), z = dati_a_caso(30);
    ASSERT_EQ(m.accoda(a.account, {b, k}, x, t + 1000, std::nullopt, senza_limite), server::Accodato::si);
    ASSERT_EQ(m.accoda(a.account, {b}, y, t + 5000, std::nullopt, senza_limite), server::Accodato::si);
    ASSERT_EQ(m.accoda(a.account, {k}, z, std::nullopt, std::nullopt, senza_limite), server::Accodato::si);

    // The last millisecond before x expires: both of b's items are still given out.
    c.ora(t + 999);
    EXPECT_EQ(letti(m, b).size(), 2u);
    // The limit belongs to the expired side: an item with scade t + 1000 is hidden as soon as the
    // clock reads t + 1000, not one millisecond later.
    c.ora(t + 1000);
    // Hidden at once, before any clean-up.
    EXPECT_EQ(letti(m, b), (std::vector<std::pair<std::int64_t, std::string>>{{2, y}}));
    EXPECT_EQ(letti(m, k), (std::vector<std::pair<std::int64_t, std::string>>{{2, z}}));
    // Hiding is done when reading, so the rows remain, and with them all three bodies.
    EXPECT_EQ(corpi(db), 3);

    // The clean-up removes both rows of x, then its body, and takes them off the counters: b goes
    // from 2 items and 4,400 bytes to 1 and 400.
    m.elimina_scaduti();
    EXPECT_EQ(corpi(db), 2);
    EXPECT_EQ(numero(db, "SELECT count(*) FROM coda"), 2);
    EXPECT_EQ(contatori(db, b), Contatori(1, y.size()));
    EXPECT_EQ(contatori(db, k), Contatori(1, z.size()));

    // The LL keeps the product in 64 bits: ten years are 315,360,000,000 ms, more than a 32-bit
    // int can hold.
    c.ora(t + 10LL * 365 * 86'400'000);
    EXPECT_TRUE(letti(m, b).empty());
    EXPECT_TRUE(m.in_coda(k));  // no expiry: it waits
    m.elimina_scaduti();
    EXPECT_EQ(corpi(db), 1);
    EXPECT_EQ(contatori(db, b), Contatori(0, 0));
    EXPECT_EQ(letti(m, k), (std::vector<std::pair<std::int64_t, std::string>>{{2, z}}));
}

TEST(CodaCorpi, RemovingADeviceOrAnAccountDropsOnlyTheBodiesNobodyElseHolds) {
    Cartella c;
    server::Database db(c.file("db"));
    server::Orologio orologio;
    server::Magazzino m(db, orologio);
    const auto a = m.crea_account().identita, b = m.crea_account().identita, k = m.crea_account().identita;
    const auto k2 = m.crea_dispositivo(k.account).identita;
    const auto scade = orologio.adesso_ms() + 86'400'000;
    const std::string x = dati_a_caso(5000), y = dati_a_caso(500), w = dati_a_caso(50);
    ASSERT_EQ(m.accoda(a.account, {b, k, k2}, x, scade, std::nullopt, senza_limite), server::Accodato::si);
    ASSERT_EQ(m.accoda(a.account, {k2}, y, scade, std::nullopt, senza_limite), server::Accodato::si);
    ASSERT_EQ(m.accoda(a.account, {b}, w, scade, std::nullopt, senza_limite), server::Accodato::si);
    // Three bodies for five rows: b holds x and w, k holds x, k2 holds x and y.
    ASSERT_EQ(corpi(db), 3);

    ASSERT_TRUE(m.rimuovi_dispositivo(k2));
    EXPECT_EQ(corpi(db), 2);  // y was only k2's
    EXPECT_EQ(letti(m, k), (std::vector<std::pair<std::int64_t, std::string>>{{1, x}}));

    m.elimina_account(b.account);
    EXPECT_EQ(corpi(db), 1);  // w went, x stays for k
    EXPECT_EQ(letti(m, k), (std::vector<std::pair<std::int64_t, std::string>>{{1, x}}));

    // k's row is the last one that references x, so the body goes with the account, although the
    // sender's account still exists.
    m.elimina_account(k.account);
    EXPECT_EQ(corpi(db), 0);
    EXPECT_EQ(numero(db, "SELECT count(*) FROM coda"), 0);
}

TEST(CodaCorpi, TheMigrationKeepsEveryQueuedItemReadableWithItsQuota) {
    Cartella c;
    const std::int64_t t = 1'800'000'000'000;
    c.ora(t);
    const std::string token_b = "token-di-b", token_k = "token-di-k";
    const std::string x = dati_a_caso(2000), y = dati_a_caso(200), z = dati_a_caso(20), scaduto = dati_a_caso(10);
    {
        // The queue as the earlier schema holds it: one copy of the data per device.
        server::Database vecchio(c.file("db"), 8);
        // The second constructor argument stops the schema at version 8. This check makes sure
        // that the rows below really go into the earlier layout.
        ASSERT_EQ(numero(vecchio, "PRAGMA user_version"), 8);
        vecchio.esegui("INSERT INTO account (id, creato) VALUES ('000000000000000b', 1), ('000000000000000c', 1)");
        auto dispositivo = vecchio.prepara(
            "INSERT INTO dispositivo (account, id, token_hash, creato, prossimo_seq, coda_elementi, coda_byte) "
            "VALUES (?, '-', ?, 1, ?, ?, ?)");
        // The next number is 6 because the queue holds 2 to 5. The table stores the token's
        // SHA-256, while the requests further down send the token itself.
        dispositivo.lega(1, "000000000000000b").lega_blob(2, cripto::sha256(cripto::as_bytes(token_b))).lega(3, 6);
        // The counters include the expired item, since its row is still there: four items and the
        // bytes of all four.
        dispositivo.lega(4, 4).lega(5, static_cast<std::int64_t>(x.size() + y.size() + z.size() + scaduto.size()));
        dispositivo.esegui();
        dispositivo.reimposta().lega(1, "000000000000000c").lega_blob(2, cripto::sha256(cripto::as_bytes(token_k)));
        dispositivo.lega(3, 3).lega(4, 1).lega(5, static_cast<std::int64_t>(x.size())).esegui();
        auto riga = vecchio.prepara("INSERT INTO coda (account, dispositivo, seq, dati, scade) VALUES (?, '-', ?, ?, ?)");
        auto metti = [&](const char* account, std::int64_t seq, const std::string& dati, std::optional<std::int64_t> s) {
            riga.reimposta().lega(1, account).lega(2, seq).lega(3, dati);
            if (s) riga.lega(4, *s);
            else riga.lega_nullo(4);
            riga.esegui();
        };
        // The numbers start at 2, as in a queue whose first item is already gone, so a migration
        // that renumbered the rows would show up in the answers below.
        metti("000000000000000b", 2, x, t + 1000);
        // Already expired when the clock reads t: it must be missing from the answer even though
        // no clean-up has run.
        metti("000000000000000b", 3, scaduto, t - 1);
        metti("000000000000000b", 4, y, std::nullopt);
        metti("000000000000000b", 5, z, t + 2000);
        metti("000000000000000c", 2, x, t + 1000);
    }
    // The block above has closed the file; opening it again without a version applies the
    // remaining migrations to the rows just written.
    server::Database db(c.file("db"));
    server::Database nuovo(":memory:");  // every migration applied
    // Comparing with a new database avoids writing the current version here, where each added
    // migration would make it out of date.
    EXPECT_EQ(numero(db, "PRAGMA user_version"), numero(nuovo, "PRAGMA user_version"));
    server::Orologio orologio(c.file("orologio"));
    server::Magazzino m(db, orologio);
    const Identita b{"000000000000000b", "-"}, k{"000000000000000c", "-"};

    // The queue answer is the same, byte for byte, as it was.
    boost::asio::io_context io;
    server::Attese attese(io);
    server::Collegamenti collegamenti(m);
    server::Configurazione config;
    server::Rotte rotte(m, collegamenti, attese, config);
    auto risposta = [&](const std::string& token) {
        server::Richiesta r{server::http::verb::get, "/v1/coda?attendi=0", 11};
        r.set(server::http::field::authorization, "Bearer " + token);
        std::string corpo;
        // The callback writes into a local by reference, so it has to run before gestisci()
        // returns. With attendi=0 the answer comes at once, and io is never run.
        rotte.gestisci(r, [&](server::RispostaQualsiasi risposta) {
            corpo = std::get<server::Risposta>(risposta).body();
        });
        return corpo;
    };
    // Number 3 is absent because it has expired. Base64 needs no escaping in JSON, so the data can
    // be joined into the expected text as it is.
    EXPECT_EQ(risposta(token_b), R"({"messaggi":[{"seq":2,"dati":")" + x + R"("},{"seq":4,"dati":")" + y +
                                     R"("},{"seq":5,"dati":")" + z + R"("}],"dv":"1","rg":0})");
    EXPECT_EQ(risposta(token_k), R"({"messaggi":[{"seq":2,"dati":")" + x + R"("}],"dv":"1","rg":0})");

    // Sequence numbers go on, and confirming frees what each queue counted.
    ASSERT_EQ(m.accoda(k.account, {b}, z, t + 5000, std::nullopt, senza_limite), server::Accodato::si);
    EXPECT_EQ(letti(m, b).back(), (std::pair<std::int64_t, std::string>{6, z}));
    // Confirming 4 removes every row up to it: 2, 4 and also 3, which the device never received.
    // Numbers 5 and 6 remain, both carrying z.
    m.conferma(b, 4);
    EXPECT_EQ(contatori(db, b), Contatori(2, 2 * z.size()));
    EXPECT_EQ(letti(m, k), (std::vector<std::pair<std::int64_t, std::string>>{{2, x}}));
    m.conferma(k, 2);
    EXPECT_EQ(contatori(db, k), Contatori(0, 0));
    // z's two bodies: the migrated copy and the new send.
    EXPECT_EQ(corpi(db), 2);
    // Past t + 2000 and exactly at t + 5000, so both remaining items have expired and one clean-up
    // empties the queue.
    c.ora(t + 5000);
    m.elimina_scaduti();
    EXPECT_EQ(corpi(db), 0);
    EXPECT_EQ(contatori(db, b), Contatori(0, 0));
}
