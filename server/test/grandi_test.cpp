// Large files against the real server: declared whole, uploaded a piece at a time by their
// uploader's account, each piece checked from its headers and written to disk, fetched by
// any device, and gone when deleted, unfinished for a day, or fetched by all.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "connessione_grezza.h"
#include "rotte_in_memoria.h"
#include "cripto/encoding.h"
#include "cripto/random.h"
#include "processo_server.h"
#include "rotte.h"

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// The 16 bytes over 4 MiB are the tag: 4,194,304 + 16 = 4,194,320. A piece with one byte of file
// is therefore 17 bytes long, and `intero + 17` is the smallest declared size that needs two
// pieces.
constexpr std::int64_t intero = 4'194'320;  // a whole piece: 4 MiB of file and its tag
constexpr std::int64_t ora_ms = 3'600'000;
constexpr std::int64_t giorno_ms = 24 * ora_ms;

// The suffix is appended to the data path as text, so this folder sits beside that path and not
// inside it. The tests read it directly to see what really reached the disk.
fs::path cartella(const ProcessoServer& s) { return s.dati().string() + ".grandi"; }

// The names in a folder, in order; none when it is not there.
std::vector<std::string> nomi(const fs::path& dove) {
    std::vector<std::string> out;
    // With an error code the iterator does not throw on a folder that cannot be opened: it starts
    // at its end and the loop runs zero times. A missing folder and an empty one therefore look
    // the same to the callers.
    std::error_code assente;
    for (const auto& voce : fs::directory_iterator(dove, assente)) out.push_back(voce.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared with fixed
    // lists.
    std::sort(out.begin(), out.end());
    return out;
}

// Declares a file and returns its id; no piece is sent. `byte` is the total over all pieces, tags
// included. With the default of one recipient, a single device fetching every piece counts as
// everyone having fetched the file.
std::string crea(const ProcessoServer& s, const Credenziali& chi, std::int64_t byte, std::int64_t pezzi,
                 std::int64_t destinatari = 1) {
    const json::object corpo{{"byte", byte}, {"pezzi", pezzi}, {"destinatari", destinatari}};
    return std::string(s.api(chi.token).chiama("/v1/grandi", corpo).at("gid").as_string());
}

// Indices start at 0. The index is not checked here, so a test can ask for a piece past the end on
// purpose.
std::string indirizzo(const std::string& gid, std::int64_t i) { return "/v1/grandi/" + gid + "/" + std::to_string(i); }

// Comparing the serialized answer pins its exact text, with no extra fields. A refused upload does
// not reach the comparison: the expiry test wraps this call in `rifiuto` to read the status.
void metti(const ProcessoServer& s, const Credenziali& chi, const std::string& gid, std::int64_t i,
           std::string_view dati) {
    EXPECT_EQ(json::serialize(s.api(chi.token).carica(indirizzo(gid, i), cripto::as_bytes(dati))), R"({"ok":true})");
}

// Returns the raw reply without checking it, because callers expect 404 as often as 200.
RispostaGrezza prendi(const ProcessoServer& s, const Credenziali& chi, const std::string& gid, std::int64_t i) {
    return s.chiedi("GET", indirizzo(gid, i), "", chi.token);
}

// Random bytes may contain zeros; building the string from an iterator range keeps them, where a C
// string would stop at the first.
std::string casuali(std::size_t n) {
    const cripto::Bytes b = cripto::system_random().bytes(n);
    return std::string(b.begin(), b.end());
}

}  // namespace

// For n pieces the accepted sizes run from (n - 1) * intero + 17 to n * intero, since every piece
// but the last must be whole and the last must hold more than its tag. For two pieces that is
// 4,194,337 to 8,388,640. The table tries both ends of the range and the values just outside them.
TEST(ServerGrandi, ASizeThatDoesNotFitItsPiecesIsRefusedAtCreation) {
    ProcessoServer s;
    Credenziali a = s.crea_account();
    const std::string pezzi_non_validi = "pezzi non validi: da 1 a 512";
    const std::string byte_non_validi = "byte non validi per questo numero di pezzi";
    struct Caso {
        std::string corpo;
        int stato;
        std::string errore;  // empty when accepted
    };
    // Builds the body as text, in the same form as the hand-written cases below. Those cover what
    // two signed integers cannot express: a missing field, a string, a number with an exponent,
    // and one above INT64_MAX.
    auto c = [](std::int64_t byte, std::int64_t pezzi) {
        return R"({"byte":)" + std::to_string(byte) + R"(,"pezzi":)" + std::to_string(pezzi) + R"(,"destinatari":1})";
    };
    // The piece count is judged before the size matters: 513 whole pieces have a consistent size
    // and are still refused for their count. The number 1.7e1 equals 17 but is refused, so the
    // size has to be written as an integer.
    const std::vector<Caso> casi = {
        {c(17, 1), 200, ""},                   // one byte of file
        {c(intero, 1), 200, ""},               // one whole piece
        {c(intero + 17, 2), 200, ""},          // a second piece of one byte
        {c(512 * intero, 512), 200, ""},       // 2 GiB of file, every piece whole
        {c(16, 1), 400, byte_non_validi},      // a tag and no file
        {c(intero + 1, 1), 400, byte_non_validi},
        {c(intero + 16, 2), 400, byte_non_validi},
        {c(2 * intero + 1, 2), 400, byte_non_validi},
        {c(intero, 2), 400, byte_non_validi},  // the first piece would not be whole
        {c(512 * intero + 1, 512), 400, byte_non_validi},
        {c(-17, 1), 400, byte_non_validi},
        {c(INT64_MAX, 1), 400, byte_non_validi},
        {R"({"byte":18446744073709551615,"pezzi":1,"destinatari":1})", 400, byte_non_validi},
        {R"({"byte":1.7e1,"pezzi":1,"destinatari":1})", 400, byte_non_validi},
        {R"({"byte":"17","pezzi":1,"destinatari":1})", 400, byte_non_validi},
        {R"({"pezzi":1,"destinatari":1})", 400, byte_non_validi},
        {c(17, 0), 400, pezzi_non_validi},
        {c(513 * intero, 513), 400, pezzi_non_validi},
        {c(17, -1), 400, pezzi_non_validi},
        {R"({"byte":17,"destinatari":1})", 400, pezzi_non_validi},
        {R"({"byte":17,"pezzi":1})", 400, "destinatari non validi"},
        {R"({"byte":17,"pezzi":1,"destinatari":0})", 400, "destinatari non validi"},
        {R"({"byte":17,"pezzi":1,"destinatari":5001})", 400, "destinatari non validi"},
        {"[17, 1, 1]", 400, "richiesta non valida: serve un oggetto JSON"},
    };
    for (const auto& caso : casi) {
        const auto r = s.chiedi("POST", "/v1/grandi", caso.corpo, a.token);
        EXPECT_EQ(r.stato, caso.stato) << caso.corpo << " " << r.corpo;
        if (caso.errore.empty()) {
            // An accepted declaration yields an id of 32 lowercase hex digits, the same string
            // that later names the file's folder on disk.
            const std::string gid(json::parse(r.corpo).at("gid").as_string());
            EXPECT_TRUE(gid.size() == 32 && gid.find_first_not_of("0123456789abcdef") == std::string::npos) << gid;
        } else {
            EXPECT_EQ(errore(r.corpo), caso.errore) << caso.corpo;
        }
    }
    const auto senza_token = s.chiedi("POST", "/v1/grandi", c(17, 1));
    EXPECT_EQ(senza_token.stato, 401);
    // Declaring takes no disk: only pieces do.
    EXPECT_EQ(nomi(cartella(s)), std::vector<std::string>{});
}

// The file is uploaded by one account and read by another throughout, so each successful read also
// shows that knowing the id is enough to fetch.
TEST(ServerGrandi, ATwoPieceFileComesBackIntactAndAMissingPieceIs404) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    const std::string gid = crea(s, a, intero + 17, 2);
    const std::string primo = casuali(intero), secondo = casuali(17);

    struct Attesa {
        std::string gid;
        std::int64_t indice;
        std::string errore;
    };
    // A known file without the piece and an unknown file both give 404 but with different texts.
    // The expiry test relies on that difference to tell whether a file still exists.
    const std::vector<Attesa> assenti = {
        {gid, 0, "pezzo non trovato"},
        {gid, 1, "pezzo non trovato"},
        {gid, 2, "pezzo non trovato"},  // past its last piece
        {std::string(32, '0'), 0, "file grande non trovato"},
    };
    for (const auto& x : assenti) {
        const auto r = prendi(s, b, x.gid, x.indice);
        EXPECT_EQ(r.stato, 404) << x.indice;
        EXPECT_EQ(errore(r.corpo), x.errore) << x.indice;
    }

    metti(s, a, gid, 1, secondo);  // in any order
    EXPECT_EQ(prendi(s, b, gid, 0).stato, 404);
    EXPECT_EQ(prendi(s, b, gid, 1).corpo, secondo);  // a piece can be fetched before the file is complete
    metti(s, a, gid, 0, primo);
    const cripto::Bytes scaricato = s.api(b.token).scarica(indirizzo(gid, 0), intero);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 4 MiB.
    EXPECT_TRUE(std::string(scaricato.begin(), scaricato.end()) == primo);
    EXPECT_EQ(prendi(s, b, gid, 1).corpo, secondo);

    // Uploading a piece again replaces it.
    const std::string di_nuovo = casuali(17);
    metti(s, a, gid, 1, di_nuovo);
    EXPECT_EQ(prendi(s, b, gid, 1).corpo, di_nuovo);
    // The listing would also show hidden names, so one entry means that no partial upload was left
    // behind by the three uploads.
    EXPECT_EQ(nomi(cartella(s)), std::vector<std::string>{gid});
    EXPECT_EQ(nomi(cartella(s) / gid), (std::vector<std::string>{"0", "1"}));
    // The stored size equals the uploaded size, tag included: the server keeps the piece as it
    // received it.
    EXPECT_EQ(fs::file_size(cartella(s) / gid / "0"), static_cast<std::uintmax_t>(intero));
}

// Each case must be answered before any body is sent, so a refusal cannot depend on the content.
// The chunked uploads declare no length and can only be judged while their bytes are read.
TEST(ServerGrandi, PiecesAreRefusedFromTheirHeadersAndNothingIsStored) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account();
    const std::string gid = crea(s, a, intero + 17, 2);
    struct Caso {
        std::string token, percorso;
        std::int64_t lunghezza;
        int stato;
        std::string errore;
    };
    const std::string p0 = "/v1/grandi/" + gid + "/0";
    // Piece 0 must be 4,194,320 bytes and piece 1 must be 17. A wrong length up to a whole piece
    // gets 400 with the size required, while one byte above a whole piece gets 413. The index must
    // be plain decimal, so "01" is refused although it would name piece 1.
    const std::vector<Caso> casi = {
        {"", p0, intero, 401, "Accesso non valido: questo dispositivo non è registrato."},
        {b.token, p0, intero, 403, "Solo chi ha creato il file grande può caricarne i pezzi"},
        {a.token, p0, intero - 1, 400, "dimensione del pezzo errata: servono 4194320 byte"},
        {a.token, p0, 0, 400, "dimensione del pezzo errata: servono 4194320 byte"},
        {a.token, "/v1/grandi/" + gid + "/1", 18, 400, "dimensione del pezzo errata: servono 17 byte"},
        {a.token, p0, intero + 1, 413, "Pezzo troppo grande"},
        {a.token, "/v1/grandi/" + gid + "/2", 17, 400, "pezzo non valido"},
        {a.token, "/v1/grandi/" + gid + "/512", 17, 400, "pezzo non valido"},
        {a.token, "/v1/grandi/" + gid + "/01", 17, 400, "pezzo non valido"},
        {a.token, "/v1/grandi/" + gid + "/-1", 17, 400, "pezzo non valido"},
        {a.token, "/v1/grandi/" + gid + "/1/x", 17, 400, "pezzo non valido"},
        {a.token, "/v1/grandi/" + gid + "/", 17, 400, "pezzo non valido"},
        {a.token, "/v1/grandi/../" + gid + "/0", 17, 400, "file grande non valido"},
        {a.token, "/v1/grandi/" + std::string(32, '0') + "/0", 17, 404, "file grande non trovato"},
        {a.token, "/v1/grandi/" + gid, 17, 405, "metodo non ammesso"},
    };
    for (const auto& c : casi) {
        // A new connection for each case, because the promised body never follows and the
        // connection could not carry another request.
        Grezza g(s.url());
        std::vector<std::string> campi = {"Content-Length: " + std::to_string(c.lunghezza)};
        if (!c.token.empty()) campi.push_back("Authorization: Bearer " + c.token);
        g.manda(intestazione("PUT " + c.percorso, campi));
        // The body is still owed here: a server that waited for it before answering would leave
        // this read without a reply.
        const Letta r = g.leggi();  // without the body
        EXPECT_EQ(r.stato, c.stato) << c.percorso << " " << c.lunghezza;
        EXPECT_EQ(errore(r.corpo), c.errore) << c.percorso << " " << c.lunghezza;
    }
    // A chunked body is measured as it arrives and at its end.
    for (const auto& [dati, stato] : std::vector<std::pair<std::string, int>>{{std::string(16, 'c'), 400},
                                                                              {std::string(18, 'c'), 413}}) {
        Grezza g(s.url());
        g.manda(intestazione("PUT /v1/grandi/" + gid + "/1", {portatore(a), "Transfer-Encoding: chunked"}) +
                pezzo(dati) + "0\r\n\r\n");
        EXPECT_EQ(g.leggi().stato, stato) << dati.size();
    }
    // None of the refusals above, chunked ones included, may leave a folder or a partial file.
    EXPECT_EQ(nomi(cartella(s)), std::vector<std::string>{});

    // Any device of the uploader's account may upload.
    metti(s, a2, gid, 1, "diciassette byte.");
    EXPECT_EQ(nomi(cartella(s) / gid), std::vector<std::string>{"1"});
}

TEST(ServerGrandi, OnlyTheUploadersAccountDeletesAFileAndItsPiecesGoFromDisk) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account();
    const std::string gid = crea(s, a, intero + 17, 2);
    metti(s, a, gid, 0, casuali(intero));
    metti(s, a, gid, 1, casuali(17));
    struct Caso {
        // A reference, so the credentials have to be declared before the table and outlive it.
        const Credenziali& chi;
        std::string metodo, percorso;
        int stato;
        std::string corpo;
    };
    // The order matters: the refused requests come first and must leave the piece readable, then
    // the second device deletes the file, and the last two rows see it gone for readers and for
    // its owner alike.
    const std::vector<Caso> casi = {
        {b, "DELETE", "/v1/grandi/" + gid, 403, R"({"errore":"Solo chi ha creato il file grande può eliminarlo"})"},
        {b, "GET", indirizzo(gid, 1), 200, ""},
        {a, "DELETE", "/v1/grandi/x", 400, R"({"errore":"file grande non valido"})"},
        {a, "GET", "/v1/grandi/" + gid, 405, R"({"errore":"metodo non ammesso"})"},
        {a2, "DELETE", "/v1/grandi/" + gid, 200, R"({"ok":true})"},  // another device of the same account
        {b, "GET", indirizzo(gid, 1), 404, R"({"errore":"file grande non trovato"})"},
        {a, "DELETE", "/v1/grandi/" + gid, 404, R"({"errore":"file grande non trovato"})"},
    };
    for (const auto& c : casi) {
        const auto r = s.chiedi(c.metodo, c.percorso, "", c.chi.token);
        EXPECT_EQ(r.stato, c.stato) << c.metodo << " " << c.percorso;
        // An empty expected body means that only the status is checked, as for the random piece.
        if (!c.corpo.empty()) EXPECT_EQ(r.corpo, c.corpo) << c.metodo << " " << c.percorso;
    }
    EXPECT_EQ(nomi(cartella(s)), std::vector<std::string>{});

    // Deleting the account deletes its files.
    const std::string altro = crea(s, a, 17, 1), di_b = crea(s, b, 17, 1);
    metti(s, a, altro, 0, "diciassette byte.");
    metti(s, b, di_b, 0, "diciassette byte.");
    ASSERT_EQ(s.chiedi("POST", "/v1/account/elimina", "{}", a.token).stato, 200);
    EXPECT_EQ(prendi(s, b, altro, 0).stato, 404);
    EXPECT_EQ(nomi(cartella(s)), std::vector<std::string>{di_b});
}

// Space is reserved when a file is declared, so the limit applies before a single byte is
// uploaded. The figure counted is the declared size with its tags.
TEST(ServerGrandi, AnAccountsFilesTakeNoMoreThanItsQuotaAsDeclared) {
    ProcessoServer s(OpzioniServer{.altri = {"--quota-grandi-mib", "10"}});
    Credenziali a = s.crea_account(), b = s.crea_account();
    // This takes 8,388,640 of the 10,485,760 bytes allowed; a second file of the same size would
    // bring the total to 16,777,280.
    const std::string primo = crea(s, a, 2 * intero, 2);  // 8 MiB and two tags, none uploaded yet
    const auto pieno = rifiuto([&] { crea(s, a, 2 * intero, 2); });
    EXPECT_EQ(pieno, (std::pair<int, std::string>{507, "Spazio per i file grandi esaurito"}));
    crea(s, b, 2 * intero, 2);  // another account's quota
    // The quota is reached exactly, never passed; deleting frees its place.
    const std::int64_t resto = 10 * 1024 * 1024 - 2 * intero;
    crea(s, a, resto, 1);
    EXPECT_EQ(rifiuto([&] { crea(s, a, 17, 1); }).first, 507);
    ASSERT_EQ(s.chiedi("DELETE", "/v1/grandi/" + primo, "", a.token).stato, 200);
    crea(s, a, 2 * intero, 2);
}

// Each deadline is tried one millisecond before and exactly at it, so a file must still be there
// at the limit minus 1 and gone at the limit. The checks depend on moving the server's clock
// forward in order.
TEST(ServerGrandi, AnUnfinishedFileGoesADayAfterItsLastPieceAndACompleteOneAsABlobDoes) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    const std::int64_t t0 = s.ora();
    const std::string vuoto = crea(s, a, 17, 1), a_meta = crea(s, a, intero + 17, 2), uno = crea(s, a, 17, 1),
                      due = crea(s, a, intero + 17, 2);
    // Asks for piece 7, which none of these files has. An existing file answers that the piece is
    // missing, an expired one that the file is. No piece is delivered, so the probe does not count
    // as a fetch and cannot change a deadline.
    auto c_e = [&](const std::string& gid) { return errore(prendi(s, a, gid, 7).corpo) == "pezzo non trovato"; };
    metti(s, a, uno, 0, "diciassette byte.");
    metti(s, a, due, 0, casuali(intero));
    metti(s, a, due, 1, "diciassette byte.");
    s.imposta_ora(t0 + 12 * ora_ms);
    // This piece restarts the day: the file now ends at 12 + 24 = 36 hours after t0 and not at 24.
    metti(s, a, a_meta, 1, "diciassette byte.");

    s.imposta_ora(t0 + giorno_ms - 1);
    EXPECT_TRUE(c_e(vuoto));
    s.imposta_ora(t0 + giorno_ms);
    EXPECT_FALSE(c_e(vuoto));
    // An expired file refuses its pieces too, so a late upload cannot bring it back.
    EXPECT_EQ(rifiuto([&] { metti(s, a, vuoto, 0, "diciassette byte."); }).first, 404);
    s.imposta_ora(t0 + 36 * ora_ms - 1);
    EXPECT_EQ(prendi(s, b, a_meta, 1).stato, 200);
    s.imposta_ora(t0 + 36 * ora_ms);
    EXPECT_FALSE(c_e(a_meta));

    // Complete files wait for their devices: b's only one has every piece of `uno`, half of `due`.
    ASSERT_EQ(prendi(s, b, uno, 0).stato, 200);
    ASSERT_EQ(prendi(s, b, due, 1).stato, 200);
    // `uno` was declared for one recipient and now has been fetched whole, so its last day runs
    // from this moment. `due` is still lacking piece 0 for that device and keeps the 30 days
    // counted from t0.
    const std::int64_t preso = s.ora();
    s.imposta_ora(preso + giorno_ms - 1);
    EXPECT_TRUE(c_e(uno));
    s.imposta_ora(preso + giorno_ms);
    EXPECT_FALSE(c_e(uno));
    s.imposta_ora(t0 + 30 * giorno_ms - 1);
    EXPECT_TRUE(c_e(due));
    s.imposta_ora(t0 + 30 * giorno_ms);
    EXPECT_FALSE(c_e(due));

    // Their pieces go with the clean-up, which also runs at start and drops what a stop left:
    // partial uploads, folders of no file and pieces no file recorded.
    const std::string vivo = crea(s, a, intero + 17, 2);
    metti(s, a, vivo, 0, casuali(intero));
    // The server is stopped before the folder is altered, so what follows is met by the clean-up
    // at start. Each stream is a temporary, closed at the end of its statement, and the files are
    // complete before the restart.
    s.uccidi();
    fs::create_directory(cartella(s) / std::string(32, 'e'));
    std::ofstream(cartella(s) / std::string(32, 'e') / "0") << "di nessun file";
    std::ofstream(cartella(s) / ".parziale-0123456789abcdef") << "a metà";
    // The name is a valid index of this file, but no upload recorded it. The clean-up has to go by
    // the records and not by the name, and must spare piece 0 in the same folder.
    std::ofstream(cartella(s) / vivo / "1") << "mai registrato";
    std::ofstream(cartella(s) / vivo / "altro") << "non un pezzo";
    s.avvia();
    // The folders of the four expired files must be gone as well, or they would appear in this
    // list.
    EXPECT_EQ(nomi(cartella(s)), std::vector<std::string>{vivo});
    EXPECT_EQ(nomi(cartella(s) / vivo), std::vector<std::string>{"0"});
    EXPECT_EQ(prendi(s, b, vivo, 1).stato, 404);
}

// Here the routes are called directly with the whole body in the request, so the length check and
// the write to disk are exercised without a connection.
TEST(RotteGrandi, APieceAlreadyInMemoryIsStoredAsAStreamedOneWould) {
    const fs::path dove =
        fs::temp_directory_path() / ("orvena-grandi-" + cripto::to_hex(cripto::system_random().bytes(8)));
    {
        // Declared before the routes, which reach it through the pointer in `config`, so it is
        // destroyed after them. The inner block ends before the folder is removed.
        server::CartellaGrandi grandi(dove);
        server::Configurazione config;
        config.grandi = &grandi;
        RotteInMemoria r(config);
        auto chiedi = [&](server::http::verb metodo, const std::string& percorso, const std::string& corpo = {}) {
            return r.chiedi(metodo, percorso, corpo);
        };
        const auto creato = std::get<server::Risposta>(
            chiedi(server::http::verb::post, "/v1/grandi", R"({"byte":17,"pezzi":1,"destinatari":1})"));
        ASSERT_EQ(creato.result_int(), 200u) << creato.body();
        const std::string gid(json::parse(creato.body()).at("gid").as_string());
        // One byte where 17 are required; the refusal must leave the piece free to be uploaded
        // properly next.
        const auto corto = std::get<server::Risposta>(chiedi(server::http::verb::put, "/v1/grandi/" + gid + "/0", "x"));
        EXPECT_EQ(corto.result_int(), 400u);
        const auto messo =
            std::get<server::Risposta>(chiedi(server::http::verb::put, "/v1/grandi/" + gid + "/0", "diciassette byte."));
        EXPECT_EQ(messo.body(), R"({"ok":true})");
        const auto preso = chiedi(server::http::verb::get, "/v1/grandi/" + gid + "/0");
        // A piece comes back as a file response and not as a body in memory, which is why the
        // answers are a variant. Without this check a wrong alternative would make std::get throw.
        ASSERT_TRUE(std::holds_alternative<server::RispostaFile>(preso));
        EXPECT_EQ(std::get<server::RispostaFile>(preso).body().size(), 17u);
        std::ifstream file(dove / gid / "0");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "diciassette byte.");
    }
    fs::remove_all(dove);
}
