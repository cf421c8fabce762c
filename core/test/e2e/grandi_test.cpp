// Large files between two real cores over a real orvena-server: a file one byte over a
// piece, a piece taken twice, a finish with a piece missing, a core restarted in the
// middle of an upload, a cancel, and the download checked piece by piece.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "processo_server.h"
#include "telefono.h"

namespace {

// The real transport, counting the pieces that go up.
struct HttpConta : trasporto::Http {
    int pezzi_caricati = 0;
    // The count goes up before the request is sent, so a PUT that fails counts too, and a refusal
    // made inside the core leaves the number alone. All requests, counted or not, then take the
    // system transport.
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        if (r.metodo == "PUT" && r.url.find("/v1/grandi/") != std::string::npos) ++pezzi_caricati;
        return trasporto::http_di_sistema().invia(r);
    }
};

// The product alone repeats every 256 bytes, and a piece is a multiple of 256 long, so without the
// quotient all full pieces would be equal and a swap would pass unseen. With it, byte 0 is 0,
// while byte 4'194'304 is 1023 & 0xff = 255.
cripto::Bytes contenuto(std::size_t n) {
    cripto::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + i / 4099) & 0xff);
    return b;
}

// Two phones on one server. Only a goes through the counter, so b's traffic never changes it. The
// counter is declared before the phones and therefore outlives a, which is given its address.
class GrandiE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    HttpConta conta;
    std::unique_ptr<Telefono> a, b;

    // The chat must exist before a test starts an upload, because grande_inizia refuses an unknown
    // chat. The pass lets b take in what opening it sent.
    void SetUp() override {
        a = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000301", &conta);
        b = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000302");
        ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
        passo(*b);
    }

    std::string inizia(std::int64_t byte, const std::string& nome = "dati.bin") {
        const auto r = ok(comando(*a->nucleo, "grande_inizia",
                                  {{"chat", b->id}, {"nome", nome}, {"mime", "application/octet-stream"}, {"byte", byte}}));
        return std::string(r.at("job").as_string());
    }
    // Returns the raw answer, so that a test can wrap it in ok or errore. Pieces are numbered from
    // 0.
    json::value pezzo(const std::string& job, std::int64_t n, cripto::ByteView dati) {
        return comando(*a->nucleo, "grande_pezzo", {{"job", job}, {"n", n}, {"dati", cripto::to_base64(dati)}});
    }
};

TEST_F(GrandiE2e, UnByteOltreUnPezzoArrivaInteroEUnPezzoRipetutoSaleUnaVolta) {
    // 4'194'304 + 1: piece 0 is full and piece 1 holds a single byte.
    const std::int64_t byte = 4'194'305;
    const auto file = contenuto(byte);
    const cripto::ByteView tutto(file);
    // The name carries a path on purpose: the receiver must see ".._foto.iso", with no separator
    // left.
    const auto r = ok(comando(*a->nucleo, "grande_inizia", {{"chat", b->id}, {"nome", "../foto.iso"}, {"byte", byte}}));
    EXPECT_EQ(r.at("pezzi"), 2);
    EXPECT_EQ(r.at("pezzo"), 4'194'304);
    const std::string job(r.at("job").as_string());

    // The last piece goes first, since pieces may arrive in any order.
    ok(pezzo(job, 1, tutto.subspan(4'194'304)));
    EXPECT_EQ(ok(pezzo(job, 1, tutto.subspan(4'194'304))).at("gia"), true);
    EXPECT_EQ(conta.pezzi_caricati, 1);
    // A piece of the wrong size, or beyond the file, never goes up.
    EXPECT_EQ(errore(pezzo(job, 0, tutto.subspan(0, 100))), "Il pezzo non ha la dimensione attesa");
    // Two pieces are numbered 0 and 1, so 2 is the first number outside the file.
    EXPECT_EQ(errore(pezzo(job, 2, tutto.subspan(0, 1))), "Pezzo fuori dal file");
    // A finish refused for a missing piece must not end the job: the piece already taken still
    // counts and the upload goes on.
    EXPECT_EQ(errore(comando(*a->nucleo, "grande_fine", {{"job", job}})), "Mancano le impronte di alcuni pezzi del file grande");
    EXPECT_EQ(ok(comando(*a->nucleo, "grande_stato", {{"job", job}})).at("fatti"), 1);

    ok(pezzo(job, 0, tutto.subspan(0, 4'194'304)));
    // One PUT for each piece: the repeated one and the refused ones added none.
    EXPECT_EQ(conta.pezzi_caricati, 2);
    EXPECT_EQ(ok(comando(*a->nucleo, "grande_stato", {{"job", job}})).at("stato"), "pronto");
    const std::string id(ok(comando(*a->nucleo, "grande_fine", {{"job", job}})).at("id").as_string());
    EXPECT_TRUE(ok(comando(*a->nucleo, "grandi_in_corso")).at("lavori").as_array().empty());

    // Bruno fetches both pieces; the second is one byte; together they are the file.
    passo(*b);
    const auto m = messaggio_salvato(*b->nucleo, a->id, id);
    ASSERT_TRUE(m.contains("allegato"));
    EXPECT_EQ(m.at("allegato").at("nome"), ".._foto.iso");
    EXPECT_EQ(errore(chiama(*b->nucleo, "leggi_allegato", {a->id, id})), "Usa il comando di download dei file grandi");
    EXPECT_EQ(ok(comando(*b->nucleo, "grande_stato", {{"chat", a->id}, {"id", id}})).at("stato"), "da_scaricare");
    cripto::Bytes ricevuto;
    // Pieces are appended as they come, so they have to be asked for in file order.
    for (int n = 0; n < 2; ++n) {
        const auto p = ok(comando(*b->nucleo, "grande_pezzo_scarica", {{"chat", a->id}, {"id", id}, {"n", n}}));
        const auto dati = cripto::from_base64(p.at("dati").as_string());
        ricevuto.insert(ricevuto.end(), dati.begin(), dati.end());
    }
    EXPECT_EQ(ricevuto.size(), file.size());
    EXPECT_TRUE(ricevuto == file);
    EXPECT_EQ(ok(comando(*b->nucleo, "grande_stato", {{"chat", a->id}, {"id", id}})).at("stato"), "fatto");

    // The native save path writes the same file.
    const auto percorso = std::filesystem::temp_directory_path() / ("orvena-grande-" + b->id);
    ok(comando(*b->nucleo, "grande_salva", {{"chat", a->id}, {"id", id}, {"percorso", percorso.string()}}));
    std::ifstream in(percorso, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    const cripto::Bytes salvato((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(salvato == file);
    std::filesystem::remove(percorso);

    // Deleted for everybody: the server's copy goes, so nobody fetches it any more.
    ok(chiama(*a->nucleo, "azione", {b->id, json::serialize(json::object{{"a", "elimina_tutti"}, {"id", id}})}));
    EXPECT_NE(errore(comando(*b->nucleo, "grande_pezzo_scarica", {{"chat", a->id}, {"id", id}, {"n", 0}})), "");
}

TEST_F(GrandiE2e, UnCoreRiavviatoAMetaRitrovaIlLavoroELoFinisce) {
    // 8'388'618 bytes: pieces 0 and 1 are full, piece 2 has 10 bytes.
    const std::int64_t byte = 2 * 4'194'304 + 10;
    const auto file = contenuto(byte);
    const cripto::ByteView tutto(file);
    const std::string job = inizia(byte);
    ok(pezzo(job, 0, tutto.subspan(0, 4'194'304)));

    a->riapri();
    const auto lavori = ok(comando(*a->nucleo, "grandi_in_corso")).at("lavori").as_array();
    // Stops the test here if the list is empty, as the next lines read its first element.
    ASSERT_EQ(lavori.size(), 1u);
    EXPECT_EQ(lavori[0].at("job").as_string(), job);
    EXPECT_EQ(lavori[0].at("fatti"), 1);
    EXPECT_EQ(lavori[0].at("chat").as_string(), b->id);
    EXPECT_FALSE(lavori[0].as_object().contains("chiave"));

    ok(pezzo(job, 1, tutto.subspan(4'194'304, 4'194'304)));
    ok(pezzo(job, 2, tutto.subspan(2 * 4'194'304)));
    const std::string id(ok(comando(*a->nucleo, "grande_fine", {{"job", job}})).at("id").as_string());
    passo(*b);
    // The last piece is asked for on its own, without fetching 0 and 1 before it.
    const auto ultimo = ok(comando(*b->nucleo, "grande_pezzo_scarica", {{"chat", a->id}, {"id", id}, {"n", 2}}));
    EXPECT_EQ(cripto::from_base64(ultimo.at("dati").as_string()), cripto::Bytes(file.end() - 10, file.end()));
}

TEST_F(GrandiE2e, AnnullatoSparisceEIlServerLoDimentica) {
    const std::string job = inizia(100);
    ok(comando(*a->nucleo, "grande_annulla", {{"job", job}}));
    // A cancelled job still answers for its state, though it is gone from the list of those in
    // progress.
    EXPECT_EQ(ok(comando(*a->nucleo, "grande_stato", {{"job", job}})).at("stato"), "annullato");
    EXPECT_TRUE(ok(comando(*a->nucleo, "grandi_in_corso")).at("lavori").as_array().empty());
    // 100 bytes is the right size for piece 0, so the refusal can only come from the cancel.
    EXPECT_EQ(errore(pezzo(job, 0, contenuto(100))), "Invio del file grande non trovato");

    // Refusals before anything is reserved.
    struct Caso {
        json::object dati;
        const char* errore;
    };
    // The sizes sit just outside both limits: 0, and 2'147'483'649, one byte over 2 GiB.
    for (const Caso& c : {Caso{{{"chat", b->id}, {"byte", 0}}, "La dimensione deve essere da 1 byte a 2 GiB"},
                          Caso{{{"chat", b->id}, {"byte", 2'147'483'649LL}}, "La dimensione deve essere da 1 byte a 2 GiB"},
                          Caso{{{"chat", "0000000000000000"}, {"byte", 10}}, "Chat non trovata"}})
        EXPECT_EQ(errore(comando(*a->nucleo, "grande_inizia", c.dati)), c.errore);
    // Writing a note first puts Saved messages in use; the refusal that follows has its own text,
    // not the one for an unknown chat.
    ok(chiama(*a->nucleo, "azione", {"", json::serialize(json::object{{"a", "salvati"}, {"testo", "nota"}})}));
    EXPECT_EQ(errore(comando(*a->nucleo, "grande_inizia", {{"chat", "salvati"}, {"byte", 10}})),
              "Per i file grandi nei Messaggi salvati serve l'app");
}

}  // namespace
