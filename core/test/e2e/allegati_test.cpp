// Attachments between real cores over a real orvena-server: every kind goes and comes back
// with the same fingerprint; the size edges; how many devices the upload counts; a
// tampered ciphertext, a wrong fingerprint and view-once; forwarding under a fresh key,
// deletion for everybody, freeing space; copies the host keeps outside memory.
#include <gtest/gtest.h>

#include "allegati/lettura_allegato.h"
#include "allegati/record.h"
#include "cripto/aead.h"
#include "cripto/encoding.h"
#include "cripto/hash.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "messaggi/payload.h"
#include "processo_server.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

// The real transport, noting what it sends and, on demand, spoiling one byte of every
// attachment it downloads.
struct HttpSpia : trasporto::Http {
    // Collects from SetUp onwards, so a test clears it right before the step whose traffic it
    // wants to judge.
    std::vector<std::string> richieste;  // "METODO path"
    bool guasta_scaricati = false;
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        // Noted before sending, so a request that gets no answer is listed too. The cut at "/v1/"
        // drops scheme, host and port, leaving for example "PUT /v1/allegati?destinatari=1". A URL
        // without "/v1/" would make substr throw, because find then returns npos.
        richieste.push_back(r.metodo + " " + r.url.substr(r.url.find("/v1/")));
        auto risposta = trasporto::http_di_sistema().invia(r);
        // Changes the answer in memory and leaves the server's stored ciphertext as it was, so a
        // later download with the flag off gets good bytes. The empty check keeps the middle index
        // valid.
        if (risposta && guasta_scaricati && r.metodo == "GET" && r.url.find("/v1/allegati/") != std::string::npos &&
            !risposta->corpo.empty())
            risposta->corpo[risposta->corpo.size() / 2] ^= 0x01;
        return risposta;
    }
    // Uploads in the order they were sent, without the four characters of "PUT ". The query string
    // stays, because the destinatari count in it is what the tests compare.
    std::vector<std::string> caricamenti() const {
        std::vector<std::string> out;
        for (const auto& r : richieste)
            if (r.starts_with("PUT /v1/allegati")) out.push_back(r.substr(4));
        return out;
    }
};

// Repeatable content without a stored file. The product repeats every 256 bytes, so i >> 11 adds
// one more at each 2048-byte step to make the blocks differ. With seme 1, byte 0 is 1, byte 1 is
// 32 and byte 2048 is 2, which shows up blocks that are swapped or repeated. A size of 0 gives an
// empty buffer.
cripto::Bytes file_di_prova(std::size_t n, std::uint8_t seme) {
    cripto::Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seme + (i >> 11));
    return b;
}

class AllegatiE2e : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the phones first, then the spies they were given by
    // raw pointer, and the server process last. Moving the server or the spies below the phones
    // would break that.
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    HttpSpia spia_a, spia_b;
    std::unique_ptr<Telefono> a, b;
    int numeri = 0;

    // The counter gives each phone of a test its own number: a takes suffix 0, b takes 1, and
    // further phones go on from 2. Without an http argument the phone's traffic is not recorded by
    // either spy.
    std::unique_ptr<Telefono> nuovo(trasporto::Http* http = nullptr) {
        return std::make_unique<Telefono>(server.url(), server.file_sms(), "+39333000040" + std::to_string(numeri++), http);
    }
    // Both phones must exist first, since the chat is opened by b's id. The passo on b runs before
    // a test sends its first attachment.
    void SetUp() override {
        a = nuovo(&spia_a);
        b = nuovo(&spia_b);
        ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
        passo(*b);
    }
    // Sends through the command form and returns the new message's id. Fields in extra are written
    // last, so they can add to the defaults or replace them. The result goes through ok, so a test
    // that expects a refusal calls comando itself.
    std::string invia(Telefono& t, const std::string& chat, const std::string& tipo, const cripto::Bytes& dati,
                      json::object extra = {}) {
        json::object d{{"chat", chat}, {"tipo", tipo}, {"nome", "f." + tipo}, {"mime", "application/x-prova"},
                       {"dati", cripto::to_base64(dati)}};
        for (const auto& [k, v] : extra) d[k] = v;
        return std::string(ok(comando(*t.nucleo, "invia_allegato", d)).at("id").as_string());
    }
    // Returns the answer as it is, without ok, so that tests can look at an error or at a reply
    // that asks for a file to be loaded.
    static json::value leggi(Telefono& t, const std::string& chat, const std::string& id) {
        return chiama(*t.nucleo, "leggi_allegato", {chat, id});
    }
    // A successful reply without "dati" becomes an empty buffer, so the caller's comparison fails
    // with a plain mismatch instead of an exception.
    static cripto::Bytes dati_letti(Telefono& t, const std::string& chat, const std::string& id) {
        const auto r = ok(leggi(t, chat, id));
        return r.as_object().contains("dati") ? cripto::from_base64(r.at("dati").as_string()) : cripto::Bytes{};
    }
    // The attachment part of the message as this phone has saved it. A message without one gives
    // an empty object, on which a later at() throws.
    static json::object allegato(Telefono& t, const std::string& chat, const std::string& id) {
        const auto m = messaggio_salvato(*t.nucleo, chat, id);
        return m.contains("allegato") ? m.at("allegato").as_object() : json::object{};
    }
};

TEST_F(AllegatiE2e, OgniTipoFaIlGiroConLaStessaImpronta) {
    const char* tipi[] = {"foto", "vocale", "file", "video", "tondo", "adesivo", "gif"};
    std::vector<std::pair<std::string, cripto::Bytes>> inviati;
    std::uint8_t seme = 1;
    for (const char* tipo : tipi) {
        // Size and content both change with each kind, from 1777 bytes for the first to 6439 for
        // the seventh, so a file delivered under the wrong message cannot compare equal.
        const cripto::Bytes dati = file_di_prova(1000 + seme * 777, seme);
        inviati.emplace_back(invia(*a, b->id, tipo, dati, {{"didascalia", std::string("un ") + tipo}}), dati);
        ++seme;
    }
    // The three ways in: the method, and `azione` with a duration, a waveform and a preview.
    const cripto::Bytes voce = file_di_prova(4096, 99);
    // The positional form: the number after the data is the duration, which is looked for again as
    // "durata" 3200 on the receiving side.
    const auto col_metodo = ok(chiama(*a->nucleo, "invia_allegato", {b->id, "vocale", "v.ogg", "audio/ogg", cripto::to_base64(voce), 3200, "ascolta"}));
    inviati.emplace_back(std::string(col_metodo.at("id").as_string()), voce);
    // Name, mime and duration are all irregular on purpose; what the receiver ends up with is
    // checked after the loop.
    const auto con_azione = ok(chiama(*a->nucleo, "azione", {b->id, json::serialize(json::object{
        {"a", "allegato"}, {"tipo", "vocale"}, {"nome", "../../v\u202e.ogg"}, {"mime", "Audio/OGG; codecs=opus"},
        {"dati", cripto::to_base64(voce)}, {"durata", -1}, {"onda", json::array{0, 31, 12}}})}));
    inviati.emplace_back(std::string(con_azione.at("id").as_string()), voce);

    passo(*b);
    for (const auto& [id, dati] : inviati) {
        EXPECT_EQ(dati_letti(*b, a->id, id), dati) << id;
        // Taken after the bytes were read, so "locale" and the stored file describe the state that
        // reading leaves behind.
        const auto r = allegato(*b, a->id, id);
        // The fingerprint is the hex SHA-256 of the clear bytes, not of the ciphertext that
        // travels through the server.
        EXPECT_EQ(r.at("sha256"), json::value(cripto::to_hex(cripto::sha256(dati))));
        EXPECT_EQ(r.at("locale"), true);
        EXPECT_TRUE(b->file.esiste(allegati::file_di(r.at("aid").as_string())));
    }
    // The last message sent is the irregular one. In its name each slash has become an underscore
    // and the U+202E direction mark is gone; its mime is lowercase and cut at the semicolon; the
    // duration of -1 is left out rather than stored, while the waveform arrives unchanged.
    const auto pulito = allegato(*b, a->id, inviati.back().first);
    EXPECT_EQ(pulito.at("nome"), ".._.._v.ogg");
    EXPECT_EQ(pulito.at("mime"), "audio/ogg");
    EXPECT_EQ(pulito.at("onda"), (json::array{0, 31, 12}));
    EXPECT_FALSE(pulito.contains("durata"));
    EXPECT_EQ(allegato(*b, a->id, std::string(col_metodo.at("id").as_string())).at("durata"), 3200);
    // The sender keeps its own clear copy and reads it without the server.
    spia_a.richieste.clear();
    EXPECT_EQ(dati_letti(*a, b->id, inviati[0].first), inviati[0].second);
    EXPECT_TRUE(spia_a.richieste.empty());
}

TEST_F(AllegatiE2e, DimensioniAlBordo) {
    // The limit is inclusive: exactly max_byte makes the whole trip, and max_byte + 1 is the first
    // size refused.
    const cripto::Bytes massimo = file_di_prova(allegati::max_byte, 7);
    const std::string id = invia(*a, b->id, "file", massimo);
    passo(*b);
    EXPECT_EQ(dati_letti(*b, a->id, id), massimo);
    // An empty file is refused with the same message as one that is too large, so the text alone
    // does not tell the two apart.
    for (std::size_t n : {allegati::max_byte + 1, std::size_t{0}})
        EXPECT_EQ(errore(comando(*a->nucleo, "invia_allegato", {{"chat", b->id}, {"tipo", "file"}, {"dati", cripto::to_base64(file_di_prova(n, 1))}})),
                  "File troppo grande (massimo 25 MB)") << n;
    EXPECT_EQ(errore(comando(*a->nucleo, "invia_allegato", {{"chat", b->id}, {"tipo", "quadro"}, {"dati", "AAAA"}})),
              "tipo di allegato non valido");
    // A request that names a path instead of carrying "dati" gets its own error, and no attachment
    // is made from the local file.
    EXPECT_EQ(errore(chiama(*a->nucleo, "azione", {b->id, R"({"a":"allegato","tipo":"file","percorso":"/etc/passwd"})"})),
              "File locale non disponibile nel browser");
}

TEST_F(AllegatiE2e, IDestinatariSonoIDispositiviCheLoScaricheranno) {
    // Owns the extra phones until the test ends. With b they make five members besides a, which is
    // where destinatari=5 comes from.
    std::vector<std::unique_ptr<Telefono>> altri;
    json::array membri{b->id};
    for (int i = 0; i < 4; ++i) {
        altri.push_back(nuovo());
        membri.push_back(json::value(altri.back()->id));
    }
    const std::string cinque(ok(chiama(*a->nucleo, "crea_gruppo", {"Cinque", json::serialize(membri)})).at("id").as_string());
    const std::string solo(ok(chiama(*a->nucleo, "crea_gruppo", {"Solo", json::serialize(json::array{b->id})})).at("id").as_string());
    // Leaves a as the sole member of this group, to see which count is sent when there is nobody
    // else.
    ok(chiama(*a->nucleo, "rimuovi_membro", {solo, b->id}));
    spia_a.richieste.clear();
    for (const auto& chat : {b->id, cinque}) invia(*a, chat, "foto", file_di_prova(100, 3));
    // Alone in a group: uploaded for one, then the message finds nobody to go to.
    EXPECT_EQ(errore(comando(*a->nucleo, "invia_allegato", {{"chat", solo}, {"tipo", "foto"}, {"dati", "AAAA"}})),
              "Nel gruppo non c'è nessun altro");
    ok(chiama(*a->nucleo, "azione", {"salvati", R"({"a":"salvati"})"}));
    invia(*a, "salvati", "foto", file_di_prova(100, 3));  // kept here only
    // Four attempts but three uploads: 1 for the direct chat, 5 for the group, and 1 for the empty
    // group, where the count does not drop to 0. The note to "salvati" makes no request of this
    // kind.
    EXPECT_EQ(spia_a.caricamenti(), (std::vector<std::string>{"/v1/allegati?destinatari=1", "/v1/allegati?destinatari=5",
                                                               "/v1/allegati?destinatari=1"}));
}

TEST_F(AllegatiE2e, AlteratoImprontaSbagliataEUnaVoltaSola) {
    const cripto::Bytes dati = file_di_prova(5000, 4);
    const std::string alterato = invia(*a, b->id, "foto", dati);
    // A sender (or a server) whose fingerprint does not match the file.
    std::string sbagliato;
    // Builds the message by hand, since invia_allegato would compute the right fingerprint. Key,
    // nonce, aid and size all match the uploaded ciphertext and the sha256 alone is false, so
    // decryption succeeds and the fingerprint check is what has to stop it.
    a->con_sessione([&](Sessione& s) {
        const cripto::Bytes chiave(32, 9), nonce(12, 8);
        const auto r = s.server_api().carica("/v1/allegati?destinatari=1", cripto::aes_gcm_seal(chiave, nonce, {}, dati));
        sbagliato = messaggi::nuovo_id(s.nucleo().casuale());
        messaggi::invia_payload(s, b->id, json::object{
            {"t", "allegato"}, {"id", sbagliato}, {"testo", ""},
            {"allegato", {{"tipo", "foto"}, {"aid", r.at("aid")}, {"chiave", cripto::to_base64(chiave)}, {"nonce", cripto::to_base64(nonce)},
                          {"sha256", std::string(64, '0')}, {"nome", "x"}, {"mime", "image/jpeg"}, {"byte", 5000}}}});
    });
    const std::string una_volta = invia(*a, b->id, "foto", dati, {{"unaVolta", true}});
    passo(*b);

    // The spoiling has to cover the first read, because a good read leaves a clear copy on the
    // phone and a later one need not download. One flipped bit is enough for AES-GCM to reject the
    // whole file.
    spia_b.guasta_scaricati = true;
    EXPECT_EQ(errore(leggi(*b, a->id, alterato)), "allegato alterato o non decifrabile");
    spia_b.guasta_scaricati = false;
    EXPECT_EQ(dati_letti(*b, a->id, alterato), dati);  // the message stayed: read again, unspoiled
    // This file decrypts, so the error differs from the one for a damaged ciphertext: the two
    // checks can be told apart.
    EXPECT_EQ(errore(leggi(*b, a->id, sbagliato)), "impronta dell'allegato non corrisponde");

    // The first read gives the bytes and uses up the message. The next one fails, and the file is
    // gone from b's storage although the saved record still holds its aid.
    EXPECT_EQ(dati_letti(*b, a->id, una_volta), dati);
    EXPECT_EQ(errore(leggi(*b, a->id, una_volta)), "Già aperto: si poteva vedere una volta sola.");
    EXPECT_FALSE(b->file.esiste(allegati::file_di(allegato(*b, a->id, una_volta).at("aid").as_string())));
    // Forwarding is refused even towards the user's own "salvati", which would otherwise keep a
    // second copy.
    EXPECT_EQ(errore(chiama(*b->nucleo, "azione", {a->id, json::serialize(json::object{{"a", "inoltra"}, {"id", una_volta}, {"a_chat", {"salvati"}}})})),
              "Questo messaggio non si può inoltrare");
    // The sender learns that it was opened from what b sent back, so a needs its own pass before
    // "visto" is there.
    passo(*a);
    EXPECT_EQ(allegato(*a, b->id, una_volta).at("visto"), true);
    EXPECT_EQ(errore(leggi(*b, a->id, "0123456789abcdef")), "allegato non trovato");
}

TEST_F(AllegatiE2e, InoltroConChiaveNuovaEliminazionePerTuttiESpazio) {
    const cripto::Bytes dati = file_di_prova(20000, 5);
    const std::string id = invia(*a, b->id, "video", dati, {{"didascalia", "guarda"}});
    const std::string gruppo(ok(chiama(*a->nucleo, "crea_gruppo", {"G", json::serialize(json::array{b->id})})).at("id").as_string());
    const auto inoltro = ok(chiama(*a->nucleo, "azione", {b->id, json::serialize(json::object{{"a", "inoltra"}, {"id", id}, {"a_chat", {gruppo}}})}));
    EXPECT_EQ(inoltro.at("inoltrati"), (json::array{gruppo}));
    passo(*b);
    std::string copia;
    // The reply to the forward lists chats, not message ids, so the copy is found as the last
    // message of the group in b's own state.
    b->con_sessione([&](Sessione& s) { copia = std::string(messaggi::trova_chat(s.stato(), gruppo)->at("messaggi").as_array().back().at("id").as_string()); });
    // Different aid and key make the copy independent of the original, which is what lets it
    // outlive the deletion further down.
    const auto originale = allegato(*b, a->id, id), inoltrato = allegato(*b, gruppo, copia);
    EXPECT_NE(originale.at("aid"), inoltrato.at("aid"));
    EXPECT_NE(originale.at("chiave"), inoltrato.at("chiave"));
    // b reads the copy and not the original, so it holds one clear file of 20000 bytes. The space
    // figures below depend on this.
    EXPECT_EQ(dati_letti(*b, gruppo, copia), dati);

    // Deleted for everybody before the other side fetched it: the server's copy is gone too.
    ok(chiama(*a->nucleo, "azione", {b->id, json::serialize(json::object{{"a", "elimina_tutti"}, {"id", id}})}));
    // Comes from the record taken before the deletion; b's pass below removes the message it
    // belonged to.
    const std::string aid(originale.at("aid").as_string());
    EXPECT_FALSE(a->file.esiste(allegati::file_di(aid)));
    // Asks the server directly with b's token, past b's core, so the exception shows the state of
    // the server and not that of the phone.
    EXPECT_THROW(trasporto::Server(trasporto::http_di_sistema(), server.url(), b->token).scarica("/v1/allegati/" + aid, 1 << 20),
                 ErroreChiamata);
    // Until this pass b still has the message; afterwards the id is unknown to it.
    passo(*b);
    EXPECT_EQ(errore(leggi(*b, a->id, id)), "allegato non trovato");

    // Space is what the clear copies hold; freed ones stay messages without their file.
    const auto spazio = ok(comando(*b->nucleo, "spazio"));
    EXPECT_EQ(spazio.at("totale"), 20000);
    // Limited to one chat and one kind. The message remains, so reading it gives an error about
    // freed space instead of "allegato non trovato".
    EXPECT_EQ(ok(comando(*b->nucleo, "libera_spazio", {{"chat", gruppo}, {"tipi", {"video"}}})), json::parse(R"({"liberati":20000,"file":1})"));
    EXPECT_EQ(errore(leggi(*b, gruppo, copia)), "File tolto dal telefono per liberare spazio.");
    EXPECT_EQ(ok(comando(*b->nucleo, "spazio")).at("totale"), 0);
}

TEST_F(AllegatiE2e, ScaricatoInAnticipoEFileTenutiFuoriDallaMemoria) {
    const cripto::Bytes dati = file_di_prova(3000, 6);
    const std::string id = invia(*a, b->id, "foto", dati);
    passo(*b);
    const std::string aid(allegato(*b, a->id, id).at("aid").as_string());
    // Works from the aid and the token alone, without the message id. The pass before it is needed
    // because the aid is read from b's saved message.
    allegati::scarica_in_anticipo(*b->nucleo, aid, b->token);
    spia_b.richieste.clear();
    EXPECT_EQ(dati_letti(*b, a->id, id), dati);
    EXPECT_TRUE(spia_b.richieste.empty());  // read from the memory cache
    // The read took the bytes out of the cache instead of leaving a second copy there.
    EXPECT_EQ(b->nucleo->cache_allegati().byte(), 0u);

    // A host that keeps big files out of memory: asked for, loaded, then the call again.
    const std::string file = allegati::file_di(aid);
    b->file.cambiati();
    // The predicate picks this one attachment by name, leaving the other files in memory.
    b->file.alleggerisci([&](const std::string& nome) { return nome == file; });
    EXPECT_TRUE(b->file.esterno(file));
    // The answer names the file to load instead of giving data. dati_letti would turn it into an
    // empty buffer, so leggi is used.
    const auto chiesto = leggi(*b, a->id, id);
    EXPECT_EQ(chiesto.at("carica"), json::value(file));
    EXPECT_EQ(ok(comando(*b->nucleo, "spazio")).at("totale"), 3000);  // counted without loading it
    // Plays the host's part by putting the bytes back under the same name; the same call then
    // succeeds.
    b->file.importa(file, dati);
    EXPECT_EQ(dati_letti(*b, a->id, id), dati);
}

// Needs no server or phone, since the decision depends on the saved rules, the kind and the
// network.
TEST(AllegatiScaricamento, RegoleAutomatichePerTipoERete) {
    archivio::StatoNucleo stato;
    // Rules are set for two kinds, yet gif off wifi and tondo on wifi are expected to stay on the
    // server as well. Vocale and file are expected to download by themselves even off wifi.
    stato.scarica = {{"foto", "wifi"}, {"video", "mai"}};
    struct Caso {
        const char* tipo;
        bool wifi, atteso;
    } casi[] = {{"foto", true, true},   {"gif", false, false},  {"adesivo", true, true}, {"video", true, false},
                {"tondo", true, false}, {"vocale", false, true}, {"file", false, true}};
    for (const auto& c : casi) EXPECT_EQ(allegati::scaricato_da_solo(stato, c.tipo, c.wifi), c.atteso) << c.tipo << c.wifi;
}

}  // namespace
