// Attachment blobs against the real server: written to disk as they arrive and fetched
// back from it, refused from their headers before any body, deleted by the uploader's
// account or once every device they are meant for fetched them.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "connessione_grezza.h"
#include "rotte_in_memoria.h"
#include "cripto/encoding.h"
#include "cripto/random.h"
#include "processo_server.h"
#include "regola_allegati.h"
#include "rotte.h"

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

constexpr std::size_t massimo = 26'214'416;  // 25 MiB of file and the 16-byte tag
constexpr std::int64_t giorno_ms = 86'400'000;
constexpr const char* non_autorizzato = "Accesso non valido: questo dispositivo non è registrato.";

// The suffix is added to the text of the path, so the folder lies beside the data file and not
// inside it.
fs::path cartella(const ProcessoServer& s) { return s.dati().string() + ".allegati"; }

// The names in the blob folder, in order.
std::vector<std::string> nella_cartella(const ProcessoServer& s) {
    std::vector<std::string> out;
    for (const auto& voce : fs::directory_iterator(cartella(s))) out.push_back(voce.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Waits, as long as a slow machine may need, for the folder to hold what `vale` wants.
bool cartella_diventa(const ProcessoServer& s, const std::function<bool(const std::vector<std::string>&)>& vale) {
    // 2000 rounds with pauses of 10 ms give at least 20 seconds before giving up; a condition met
    // earlier returns at once.
    for (int i = 0; i < 2000; ++i) {
        if (vale(nella_cartella(s))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Ids come in no useful order, so expected lists are sorted to compare with what nella_cartella
// returns.
std::vector<std::string> ordinati(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Uploads with a declared recipient count and gives back the id that the server chose. Tests that
// expect a refusal wrap the call in rifiuto.
std::string carica(const ProcessoServer& s, const Credenziali& chi, std::string_view dati, int destinatari = 1) {
    const auto percorso = "/v1/allegati?destinatari=" + std::to_string(destinatari);
    const auto v = s.api(chi.token).carica(percorso, cripto::as_bytes(dati));
    return std::string(v.at("aid").as_string());
}

// This is a real fetch and not a neutral look: made by a device the blob waits for, it can start
// the blob's last day.
int prendi(const ProcessoServer& s, const Credenziali& chi, const std::string& aid) {
    return s.chiedi("GET", "/v1/allegati/" + aid, "", chi.token).stato;
}

}  // namespace

// Tries the size limit from both sides, at the limit and one byte over, with a declared length and
// with a chunked body.
TEST(ServerAllegati, TheLargestBlobComesBackByteForByteAndOneByteMoreIsRefused) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    // Random content makes a lost, repeated or misplaced block show up in the comparison below.
    const cripto::Bytes casuali = cripto::system_random().bytes(massimo);
    const std::string dati(casuali.begin(), casuali.end());
    const std::string id = carica(s, a, dati);
    EXPECT_TRUE(id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) << id;
    // The id is also the name of the file in the folder.
    EXPECT_EQ(fs::file_size(cartella(s) / id), massimo);
    EXPECT_TRUE(s.api(b.token).scarica("/v1/allegati/" + id, massimo) == casuali);

    // One byte more is refused from the headers: no byte of the body is ever sent.
    Grezza lunga(s.url());
    // The declared length is massimo + 1 = 26214417.
    lunga.manda(intestazione("PUT /v1/allegati?destinatari=1",
                             {portatore(a), "Content-Type: application/octet-stream", "Content-Length: 26214417"}));
    const Letta troppo = lunga.leggi();
    EXPECT_EQ(troppo.stato, 413);
    EXPECT_EQ(errore(troppo.corpo), "Allegato troppo grande");

    // A chunked body is counted as it arrives: the largest passes, one byte more does not.
    for (const std::size_t byte : {massimo, massimo + 1}) {
        Grezza a_pezzi(s.url());
        a_pezzi.manda(intestazione("PUT /v1/allegati?destinatari=1", {portatore(a), "Transfer-Encoding: chunked"}));
        a_pezzi.manda(pezzo(std::string_view(dati).substr(0, massimo)));
        // The extra byte travels in a chunk of its own, after one that fills the limit exactly, so
        // only a running total over the chunks can catch it.
        if (byte > massimo) a_pezzi.manda(pezzo("x"));
        a_pezzi.manda("0\r\n\r\n");
        const Letta r = a_pezzi.leggi();
        EXPECT_EQ(r.stato, byte > massimo ? 413 : 200) << byte << " " << r.corpo;
    }
    // Two blobs, and not a byte of the refused ones.
    const auto file = nella_cartella(s);
    // One file is from the first upload and the other from the chunked round that stayed at the
    // limit.
    ASSERT_EQ(file.size(), 2u) << ::testing::PrintToString(file);
    for (const auto& f : file) EXPECT_EQ(fs::file_size(cartella(s) / f), massimo) << f;
}

TEST(ServerAllegati, RefusedUploadsAreAnsweredFromTheirHeadersAndWriteNothing) {
    ProcessoServer s;
    Credenziali a = s.crea_account();
    struct Caso {
        std::string token, query, lunghezza;
        int stato;
        std::string errore;
    };
    // Each row has one thing wrong and the rest in order, so the expected message can come from
    // that fault alone. The rows with a bad count go from missing and empty to zero, negative, not
    // a plain number and just above the limit.
    const std::vector<Caso> casi = {
        {"", "?destinatari=1", "1000", 401, non_autorizzato},
        {"token-di-nessuno", "?destinatari=1", "1000", 401, non_autorizzato},
        {a.token, "", "1000", 400, "destinatari non validi"},
        {a.token, "?destinatari=0", "1000", 400, "destinatari non validi"},
        {a.token, "?destinatari=5001", "1000", 400, "destinatari non validi"},
        {a.token, "?destinatari=x", "1000", 400, "destinatari non validi"},
        {a.token, "?destinatari=", "1000", 400, "destinatari non validi"},
        {a.token, "?destinatari=-1", "1000", 400, "destinatari non validi"},
        {a.token, "?destinatari=1e3", "1000", 400, "destinatari non validi"},
        {a.token, "?destinatari=1", "0", 400, "allegato vuoto"},
    };
    for (const auto& c : casi) {
        Grezza g(s.url());
        std::vector<std::string> campi = {"Content-Length: " + c.lunghezza};
        if (!c.token.empty()) campi.push_back("Authorization: Bearer " + c.token);
        g.manda(intestazione("PUT /v1/allegati" + c.query, campi));
        const Letta r = g.leggi();  // without the body
        EXPECT_EQ(r.stato, c.stato) << c.query << " " << c.lunghezza;
        EXPECT_EQ(errore(r.corpo), c.errore) << c.query;
    }
    // A chunked body found empty at its end.
    Grezza vuota(s.url());
    vuota.manda(intestazione("PUT /v1/allegati?destinatari=1", {portatore(a), "Transfer-Encoding: chunked"}) +
                "0\r\n\r\n");
    EXPECT_EQ(errore(vuota.leggi().corpo), "allegato vuoto");
    // Checked after all the refusals above, so a file left by one of them would show here.
    EXPECT_EQ(nella_cartella(s), std::vector<std::string>{});

    // Without a device's token nothing can be fetched or deleted either.
    const std::string id = carica(s, a, "cifrato", 5000);
    // Both methods are tried with no token at all and with one that belongs to nobody; the two
    // cases must look the same to the client.
    for (const char* metodo : {"GET", "DELETE"})
        for (const std::string& token : {std::string(), std::string("token-di-nessuno")}) {
            const auto r = s.chiedi(metodo, "/v1/allegati/" + id, "", token);
            EXPECT_EQ(r.stato, 401) << metodo << " '" << token << "'";
            EXPECT_EQ(errore(r.corpo), non_autorizzato);
        }
    // The blob is still there, so the refused DELETE requests had no effect.
    EXPECT_EQ(nella_cartella(s), std::vector<std::string>{id});
}

TEST(ServerAllegati, ABodyGoesToDiskAsItArrivesAndAnUploadCutShortLeavesNothing) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    // 512 * 1024 = 524288 bytes, half of the 1048576 declared below.
    const std::string meta(512 * 1024, 'm');
    {
        Grezza g(s.url());
        g.manda(intestazione("PUT /v1/allegati?destinatari=1", {portatore(a), "Content-Length: 1048576"}));
        g.manda(meta);
        // Half the body is on disk, under a temporary name, before the rest is sent.
        EXPECT_TRUE(cartella_diventa(s, [&](const std::vector<std::string>& file) {
            // Ids are hexadecimal, so a leading dot marks a file that is not a finished blob. The
            // size must reach the whole half; bytes may land in several writes, which is why the
            // condition is polled.
            return file.size() == 1 && !file[0].empty() && file[0][0] == '.' &&
                   fs::file_size(cartella(s) / file[0]) == meta.size();
        }));
    }  // the client goes
    // The server learns of the closed connection in its own time, so the removal of the partial
    // file is waited for too.
    EXPECT_TRUE(cartella_diventa(s, [](const std::vector<std::string>& file) { return file.empty(); }));

    // A client that waits to be told to go on before sending the body.
    Grezza g(s.url());
    g.manda(intestazione("PUT /v1/allegati?destinatari=1",
                         {portatore(a), "Content-Length: 7", "Expect: 100-continue"}));
    // The interim answer has to arrive while the body is still unsent; the final one is read
    // separately after it.
    EXPECT_EQ(g.leggi().stato, 100);
    g.manda("cifrato");
    const Letta r = g.leggi();
    ASSERT_EQ(r.stato, 200) << r.corpo;
    const std::string id(json::parse(r.corpo).at("aid").as_string());
    EXPECT_EQ(s.chiedi("GET", "/v1/allegati/" + id, "", b.token).corpo, "cifrato");
    // The connection goes on with the next request.
    g.manda(intestazione("GET /v1/allegati/" + id, {portatore(b)}));
    // b's first fetch was the one the blob waited for, yet the blob stays for another day, so this
    // second fetch still finds it.
    EXPECT_EQ(g.leggi().corpo, "cifrato");
}

// Separates a malformed id, answered 400, from a well-formed one that names no blob, answered 404.
TEST(ServerAllegati, IdsNotInTheirFormAreRefusedBeforeTheyBecomePaths) {
    ProcessoServer s;
    Credenziali a = s.crea_account();
    const std::string id = carica(s, a, "cifrato");
    std::string maiuscolo = id;
    std::transform(maiuscolo.begin(), maiuscolo.end(), maiuscolo.begin(), ::toupper);
    if (maiuscolo == id) maiuscolo[0] = 'A';  // all digits: one letter at least
    struct Caso {
        std::string aid;
        int stato;
        std::string errore;
    };
    // Several rows keep the right length of 32 and fail on their characters alone: "%2e%2e%2f" is
    // 9 characters and id.substr(9) adds 23. Others keep valid characters and are one short or one
    // long. The all-zero id has the right form, so it gets as far as the lookup.
    const std::vector<Caso> casi = {
        {"../x", 400, "allegato non valido"},
        {"../../dati.sqlite", 400, "allegato non valido"},
        {"%2e%2e%2f" + id.substr(9), 400, "allegato non valido"},
        {maiuscolo, 400, "allegato non valido"},
        {id.substr(1), 400, "allegato non valido"},
        {id + "0", 400, "allegato non valido"},
        {id.substr(1) + "g", 400, "allegato non valido"},
        {"", 400, "allegato non valido"},
        {std::string(32, '0'), 404, "allegato non trovato"},
    };
    for (const char* metodo : {"GET", "DELETE"})
        for (const auto& c : casi) {
            Grezza g(s.url());  // the target as written, dot segments and all
            g.manda(intestazione(std::string(metodo) + " /v1/allegati/" + c.aid, {portatore(a)}));
            const Letta r = g.leggi();
            EXPECT_EQ(r.stato, c.stato) << metodo << " " << c.aid;
            EXPECT_EQ(errore(r.corpo), c.errore) << metodo << " " << c.aid;
        }
    // The table also ran DELETE on each variant of this id, so the blob's survival shows that none
    // was taken for the real one.
    EXPECT_EQ(prendi(s, a, id), 200);
    EXPECT_EQ(nella_cartella(s), std::vector<std::string>{id});
}

// The right to delete belongs to the account and not to the single device, while fetching is open
// to another account that has the id.
TEST(ServerAllegati, OnlyTheUploadersAccountDeletesABlob) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account();
    const std::string id = carica(s, a, "pezzo di un trasferimento");
    struct Caso {
        const Credenziali& chi;
        std::string metodo;
        int stato;
        std::string corpo;
    };
    // The rows act on one blob in sequence, so their order matters. The second shows that the
    // refused DELETE left the blob intact, and the last two show that after the real one even the
    // uploader gets 404.
    const std::vector<Caso> casi = {
        {b, "DELETE", 403, R"({"errore":"Solo chi ha caricato l'allegato può eliminarlo"})"},
        {b, "GET", 200, "pezzo di un trasferimento"},
        {a2, "DELETE", 200, R"({"ok":true})"},  // another device of the same account
        {b, "GET", 404, R"({"errore":"allegato non trovato"})"},
        {a, "DELETE", 404, R"({"errore":"allegato non trovato"})"},
    };
    for (const auto& c : casi) {
        const auto r = s.chiedi(c.metodo, "/v1/allegati/" + id, "", c.chi.token);
        EXPECT_EQ(r.stato, c.stato) << c.metodo;
        EXPECT_EQ(r.corpo, c.corpo) << c.metodo;
    }
    EXPECT_TRUE(nella_cartella(s).empty());
}

// Moves the server's clock by hand and looks at each deadline twice, one millisecond before it and
// exactly on it.
TEST(ServerAllegati, ABlobWaitsForEveryDeviceOfItsAccountsThenADay) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account);
    Credenziali b = s.crea_account(), b2 = s.crea_dispositivo(b.account);
    Credenziali c = s.crea_account();
    const std::int64_t t0 = s.ora();
    // The uploading device's own fetches count for nothing: they show whether a blob is there.
    const std::string per_b = carica(s, c, "per b"), da_a = carica(s, a, "da a"), per_quattro = carica(s, a, "per quattro", 4),
                      mai_preso = carica(s, c, "mai preso");
    auto c_e = [&](const Credenziali& autore, const std::string& id) { return prendi(s, autore, id) == 200; };

    // With b2's fetches below, per_b has been to all the devices it waits for. da_a still lacks
    // a2, the uploader's other device, and per_quattro has two fetches of the four declared.
    for (const auto& id : {per_b, da_a, per_quattro}) ASSERT_EQ(prendi(s, b, id), 200);
    EXPECT_TRUE(c_e(c, per_b));  // b's other device has not fetched it
    // The last device comes an hour after the first, which tells a day counted from the last fetch
    // from one counted from the first.
    s.imposta_ora(t0 + 3'600'000);
    for (const auto& id : {per_b, da_a, per_quattro}) ASSERT_EQ(prendi(s, b2, id), 200);
    const std::int64_t t1 = s.ora();

    s.imposta_ora(t1 + giorno_ms - 1);
    EXPECT_TRUE(c_e(c, per_b));
    EXPECT_EQ(prendi(s, b, per_b), 200);  // fetched again within the day: not kept longer
    // If the repeated fetch had restarted the day, the blob would last until t1 + 2 * giorno_ms -
    // 1.
    s.imposta_ora(t1 + giorno_ms);
    EXPECT_FALSE(c_e(c, per_b));
    EXPECT_EQ(prendi(s, b2, per_b), 404);

    // The uploader's other device is waited for too.
    s.imposta_ora(t0 + 5 * giorno_ms);
    // b and b2 fetched this blob days ago, so if they were enough it would be gone by now.
    EXPECT_TRUE(c_e(a, da_a));
    // a2 completes the set at t0 + 5 days, so the blob's day ends at t0 + 6 days.
    ASSERT_EQ(prendi(s, a2, da_a), 200);
    s.imposta_ora(t0 + 6 * giorno_ms - 1);
    EXPECT_TRUE(c_e(a, da_a));
    s.imposta_ora(t0 + 6 * giorno_ms);
    EXPECT_FALSE(c_e(a, da_a));

    // Three devices are not four; nobody fetched the last one at all.
    ASSERT_EQ(prendi(s, a2, per_quattro), 200);
    // per_quattro now has b, b2 and a2. If three were enough it would have gone at about t0 + 7
    // days; instead it lasts the full 30 days, like the blob that was never fetched.
    s.imposta_ora(t0 + 30 * giorno_ms - 1);
    EXPECT_TRUE(c_e(a, per_quattro));
    EXPECT_TRUE(c_e(c, mai_preso));
    s.imposta_ora(t0 + 30 * giorno_ms);
    EXPECT_FALSE(c_e(a, per_quattro));
    EXPECT_FALSE(c_e(c, mai_preso));

    // Their files go with the clean-up, which also runs at start.
    EXPECT_EQ(nella_cartella(s).size(), 4u);
    s.termina();
    s.avvia();
    EXPECT_TRUE(nella_cartella(s).empty());
}

// The quota is set to 1 MiB = 1048576 bytes, small enough to fill with two uploads.
TEST(ServerAllegati, AnAccountsBlobsTakeNoMoreThanItsQuota) {
    ProcessoServer s(OpzioniServer{.altri = {"--quota-allegati-mib", "1"}});
    Credenziali a = s.crea_account(), b = s.crea_account();
    // One such blob fits in the quota and two do not: 2 * 600000 = 1200000.
    const std::string seicento(600'000, 's');
    const std::string primo = carica(s, a, seicento);
    const auto pieno = rifiuto([&] { carica(s, a, seicento); });
    EXPECT_EQ(pieno, (std::pair<int, std::string>{507, "Spazio per gli allegati esaurito"}));
    // A chunked body is checked again once its size is known.
    Grezza g(s.url());
    g.manda(intestazione("PUT /v1/allegati?destinatari=1", {portatore(a), "Transfer-Encoding: chunked"}) +
            pezzo(seicento) + "0\r\n\r\n");
    const Letta a_pezzi = g.leggi();
    EXPECT_EQ(a_pezzi.stato, 507);
    EXPECT_EQ(errore(a_pezzi.corpo), "Spazio per gli allegati esaurito");
    // This succeeds while a has no room for the same blob, so usage is counted per account.
    const std::string di_b = carica(s, b, seicento);  // another account's quota

    // Deleting frees its place; the quota is reached exactly, never passed.
    ASSERT_EQ(s.chiedi("DELETE", "/v1/allegati/" + primo, "", a.token).stato, 200);
    // 600000 + 448576 = 1048576, the whole quota to the byte; both uploads must pass, and after
    // them a single byte is too much.
    const std::string secondo = carica(s, a, seicento), resto = carica(s, a, std::string(1'048'576 - 600'000, 'r'));
    EXPECT_EQ(rifiuto([&] { carica(s, a, "x"); }).first, 507);
    // Neither the deleted blob nor a refused upload has left a file.
    EXPECT_EQ(nella_cartella(s), ordinati({di_b, secondo, resto}));
}

TEST(ServerAllegati, DeletingAnAccountDeletesItsBlobs) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    // Of the two blobs of a, only uno is fetched before the account goes, so deletion is tried on
    // a fetched blob and on an unfetched one.
    const std::string uno = carica(s, a, "uno"), due = carica(s, a, "due"), di_b = carica(s, b, "di b");
    // The blob is reachable here, so the later 404 is due to the deleted account.
    ASSERT_EQ(prendi(s, b, uno), 200);
    ASSERT_EQ(s.chiedi("POST", "/v1/account/elimina", "{}", a.token).stato, 200);
    EXPECT_EQ(prendi(s, b, uno), 404);
    EXPECT_EQ(prendi(s, b, due), 404);
    EXPECT_EQ(prendi(s, b, di_b), 200);
    EXPECT_EQ(nella_cartella(s), std::vector<std::string>{di_b});
}

TEST(ServerAllegati, AnswersCarryTheCorsHeadersOfThePageOrigin) {
    ProcessoServer s;
    Credenziali a = s.crea_account();
    const std::string origine = "Origin: orvena://app";
    // Each request goes over a new connection and carries the page's origin. The fields are taken
    // by value, so adding to them does not touch the caller's list.
    auto chiedi = [&](const std::string& riga, std::vector<std::string> campi, const std::string& corpo = {}) {
        campi.push_back(origine);
        Grezza g(s.url());
        g.manda(intestazione(riga, campi) + corpo);
        return g.leggi();
    };
    const Letta messo =
        chiedi("PUT /v1/allegati?destinatari=1", {portatore(a), "Content-Length: 7"}, "cifrato");
    ASSERT_EQ(messo.stato, 200);
    const std::string id(json::parse(messo.corpo).at("aid").as_string());
    const Letta preso = chiedi("GET /v1/allegati/" + id, {portatore(a)});
    EXPECT_EQ(preso.corpo, "cifrato");
    EXPECT_EQ(preso.campo("content-type"), "application/octet-stream");
    // Elements of a braced list are evaluated left to right, so the DELETE is sent last. The
    // refused PUT has no token: a page must be able to read error answers too, which takes the
    // same headers.
    const std::vector<std::pair<const char*, Letta>> risposte = {
        {"PUT", messo},
        {"GET", preso},
        {"PUT refused from its headers", chiedi("PUT /v1/allegati?destinatari=1", {"Content-Length: 7"})},
        {"DELETE", chiedi("DELETE /v1/allegati/" + id, {portatore(a)})},
    };
    for (const auto& [cosa, r] : risposte) {
        // The allowed origin is the one the request sent, so the answer depends on that field, and
        // Vary tells caches so.
        EXPECT_EQ(r.campo("access-control-allow-origin"), "orvena://app") << cosa;
        EXPECT_EQ(r.campo("vary"), "Origin") << cosa;
        EXPECT_EQ(r.campo("cache-control"), "no-store") << cosa;
    }
}

// Leaves three kinds of leftovers next to one good blob and expects the next start to remove just
// those.
TEST(ServerAllegati, AStartRemovesPartialUploadsAndFilesOfNoBlob) {
    ProcessoServer s;
    Credenziali a = s.crea_account();
    const std::string id = carica(s, a, "tenuto");
    Grezza g(s.url());
    // Far fewer bytes follow than the 1000 declared, so the upload stays open with its partial
    // file on disk.
    g.manda(intestazione("PUT /v1/allegati?destinatari=1", {portatore(a), "Content-Length: 1000"}) + "a metà");
    // Without this wait the server could be killed before the partial file exists, and the test
    // would prove less than it seems to.
    ASSERT_TRUE(cartella_diventa(s, [](const std::vector<std::string>& file) { return file.size() == 2; }));
    s.uccidi();  // mid-upload, as a crash
    // Thirty-two times 'e' has the form of a valid id, so its name cannot give this file away:
    // only the lack of a matching blob can. Both files are made while the server is down, which
    // leaves their removal to the start.
    std::ofstream(cartella(s) / std::string(32, 'e')) << "di nessun allegato";
    std::ofstream(cartella(s) / "altro") << "non un allegato";
    s.avvia();
    EXPECT_EQ(nella_cartella(s), std::vector<std::string>{id});
    // The clean-up and the abrupt stop have spared the finished blob's content as well as its
    // name.
    EXPECT_EQ(s.chiedi("GET", "/v1/allegati/" + id, "", a.token).corpo, "tenuto");
}

// Checks the two rules as plain functions, without a server: when a blob counts as fetched by all,
// and when it expires.
TEST(RegolaAllegati, ABlobGoesADayAfterAllItsDevicesFetchedItOrAfterThirtyDays) {
    struct Caso {
        std::int64_t destinatari, dispositivi_presi, mancanti;
        bool preso;
    };
    // A blob is complete when the fetches reach the declared count and no device is missing. {1,
    // 1, 1} reaches the count but lacks a device, {2, 1, 0} lacks none but is below the count, and
    // {1, 3, 0} shows that more fetches than declared do no harm.
    const Caso casi[] = {
        {1, 0, 0, false}, {1, 1, 1, false}, {1, 1, 0, true}, {2, 1, 0, false}, {2, 2, 0, true}, {1, 3, 0, true},
    };
    for (const auto& c : casi) {
        int contati = 0;
        const bool preso =
            server::preso_da_tutti(c.destinatari, c.dispositivi_presi, [&] { return ++contati, c.mancanti; });
        EXPECT_EQ(preso, c.preso) << c.destinatari << " " << c.dispositivi_presi << " " << c.mancanti;
        EXPECT_EQ(contati, c.dispositivi_presi >= c.destinatari ? 1 : 0);  // devices counted only when needed
    }
    const std::int64_t t = 1'800'000'000'000;
    // With no completing fetch, the limit is 30 days from the first argument.
    EXPECT_EQ(server::scadenza_allegato(t, std::nullopt), t + 30 * giorno_ms);
    EXPECT_EQ(server::scadenza_allegato(t, t + 5), t + 5 + giorno_ms);
    // A set completed one millisecond before the 30-day limit still gets its whole day: 30 days -
    // 1 ms + 1 day = 31 days - 1 ms.
    EXPECT_EQ(server::scadenza_allegato(t, t + 30 * giorno_ms - 1), t + 31 * giorno_ms - 1);
}

TEST(RotteAllegati, ABodyAlreadyInMemoryIsStoredAsAStreamedOneWould) {
    // The random part of the name keeps runs at the same time out of each other's folder.
    const fs::path dove =
        fs::temp_directory_path() / ("orvena-allegati-" + cripto::to_hex(cripto::system_random().bytes(8)));
    {
        // config keeps a pointer to this object, so it is declared first and outlives r. The
        // enclosing block ends before the folder is removed, so nothing still uses it then.
        server::CartellaAllegati allegati(dove);
        server::Configurazione config;
        config.allegati = &allegati;
        RotteInMemoria r(config);
        auto chiedi = [&](server::http::verb metodo, const std::string& percorso, const std::string& corpo = {}) {
            return r.chiedi(metodo, percorso, corpo);
        };
        // std::get throws if the route gives another kind of answer, so it also checks that a PUT
        // is answered with a plain Risposta.
        const auto messo =
            std::get<server::Risposta>(chiedi(server::http::verb::put, "/v1/allegati?destinatari=1", "cifrato"));
        ASSERT_EQ(messo.result_int(), 200u) << messo.body();
        const std::string id(json::parse(messo.body()).at("aid").as_string());
        auto preso = chiedi(server::http::verb::get, "/v1/allegati/" + id);
        // A fetch has to come back as a file answer, with a body size of 7 for "cifrato", rather
        // than as text held in memory.
        ASSERT_TRUE(std::holds_alternative<server::RispostaFile>(preso));
        EXPECT_EQ(std::get<server::RispostaFile>(preso).body().size(), 7u);
        // Read from the folder directly, so the check does not depend on the route that serves the
        // blob.
        std::ifstream file(dove / id);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "cifrato");
        // No body is passed here, and an empty one is refused with the same 400 as over a
        // connection.
        const auto vuoto = std::get<server::Risposta>(chiedi(server::http::verb::put, "/v1/allegati?destinatari=1"));
        EXPECT_EQ(vuoto.result_int(), 400u);
    }
    fs::remove_all(dove);
}
