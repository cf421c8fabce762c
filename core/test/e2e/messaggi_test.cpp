// Two native cores in one group exchange every payload kind through the envelope builder
// and the queue-item decoder (the queue read by hand: synchronisation comes later).
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "mls/memoria.h"
#include "nucleo/chiamata.h"
#include "nucleo/operazioni.h"
#include "processo_server.h"
#include "profilo_mls/gruppi_mls.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

// Sends payloads from one core and decodes them on the other, checking what arrives, what the
// outer request shows and what is refused or dropped. `chat_a_due` builds the group and both chat
// records by hand and has to run first; after it `manda` sends within a session and `leggi`
// fetches, decodes and confirms a phone's queue. `leggi` only hands back the decoded items, so a
// test that needs them in a chat adds them itself. `rete_a` sits under A's requests and keeps the
// body of the last send.
class MessaggiE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    // A is given its address, so it is declared before the phones and outlives them. B goes
    // without one, so only A's requests can be inspected.
    HttpGuasto rete_a;
    std::unique_ptr<Telefono> a = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000301", &rete_a);
    std::unique_ptr<Telefono> b = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000302");

    // What B's queue holds, read and confirmed.
    std::vector<messaggi::Ricevuto> leggi(Telefono& t) {
        trasporto::Server api(trasporto::http_di_sistema(), server.url(), t.token);
        const json::value coda = api.leggi("/v1/coda?attendi=0");
        std::vector<messaggi::Ricevuto> out;
        std::int64_t fino = 0;
        t.con_sessione([&](Sessione& s) {
            for (const auto& m : coda.at("messaggi").as_array()) {
                out.push_back(messaggi::leggi_elemento(s, m.at("dati").as_string()));
                fino = m.at("seq").as_int64();
            }
        });
        if (fino > 0) api.chiama("/v1/coda/conferma", json::object{{"fino", fino}});
        return out;
    }

    // A 1:1 chat: A makes the group, B joins from the Welcome; each keeps a chat record.
    void chat_a_due() {
        a->con_sessione([&](Sessione& s) {
            const auto g = gruppi_mls::crea(s, 'D', {b->id});
            s.stato().chat[b->id] = json::object{{"id", b->id}, {"tipo", "diretta"}, {"contatto", b->id},
                                                 {"gruppi", json::array{cripto::to_hex(g.group_id())}}};
            s.salva();
        });
        auto arrivati = leggi(*b);
        ASSERT_EQ(arrivati.size(), 1u);
        ASSERT_EQ(arrivati[0].tipo, messaggi::Ricevuto::Tipo::welcome);
        b->con_sessione([&](Sessione& s) {
            const auto g = gruppi_mls::entra(s, *arrivati[0].welcome);
            s.stato().chat[a->id] = json::object{{"id", a->id}, {"tipo", "diretta"}, {"contatto", a->id},
                                                 {"gruppi", json::array{cripto::to_hex(g->group_id())}}};
            s.salva();
        });
    }

    // When `con_sessione` reports an `errore`, that object is returned instead, because `risposta`
    // may not have been set. Callers can check either `errore` or `accettato` on one value.
    json::value manda(Telefono& t, const std::string& chat, json::object payload) {
        json::value risposta;
        auto esito = t.con_sessione([&](Sessione& s) { risposta = messaggi::invia_payload(s, chat, std::move(payload)); });
        return esito.as_object().contains("errore") ? esito : risposta;
    }
};

TEST_F(MessaggiE2e, OgniTipoDiPayloadArrivaComeInviato) {
    chat_a_due();
    const std::string id = "0123456789abcdef";
    const json::object foto{{"fid", "f1"}, {"chiave", "k"}, {"nonce", "n"}, {"sha256", "s"}};
    // The first entry steps outside two of the sender's rules on purpose, with a forward count of
    // 5000 and a mention that is no account id. Neither stops the send; both are put right on the
    // way.
    const std::vector<json::object> tipi = {
        {{"t", "testo"}, {"id", id}, {"testo", "Ciao!"}, {"cita", json::object{{"id", "fedcba9876543210"}, {"da", b->id}, {"testo", "prima"}, {"tipo", "testo"}}},
         {"inoltrato", true}, {"inoltri", 5000}, {"menzioni", json::array{b->id, "non-un-id"}}, {"muto", true},
         {"x", json::object{{"k", "posizione"}, {"lat", 45.4}, {"lon", 9.2}, {"acc", 12.0}, {"nome", "Duomo"}}}},
        {{"t", "allegato"}, {"id", "1123456789abcdef"}, {"testo", ""},
         {"allegato", json::object{{"tipo", "foto"}, {"aid", std::string(32, 'a')}, {"chiave", std::string(43, 'A') + "="},
                                   {"nonce", "AAAAAAAAAAAAAAAA"}, {"sha256", std::string(64, 'f')}, {"nome", "a.jpg"},
                                   {"mime", "image/jpeg"}, {"byte", 10}}}},
        {{"t", "ricevuta"}, {"stato", 3}, {"ids", json::array{id}}},
        {{"t", "ascoltato"}, {"ids", json::array{id}}},
        {{"t", "reazione"}, {"id", id}, {"emoji", "👍"}},
        {{"t", "elimina"}, {"id", id}, {"ts", 5}},
        {{"t", "modifica"}, {"id", id}, {"testo", "Ciao a tutti"}, {"ts", 6}, {"illimitata", false}},
        {{"t", "visto_una_volta"}, {"id", id}},
        {{"t", "voto"}, {"id", id}, {"scelte", json::array{0, 2}}},
        {{"t", "pos_agg"}, {"id", id}, {"lat", 1.5}, {"lon", 2.5}, {"acc", 10}, {"ts", 7}, {"fine", false}},
        {{"t", "fissa"}, {"id", id}, {"si", true}},
        {{"t", "nome_chat"}, {"nome", "Amici"}},
        {{"t", "timer"}, {"secondi", 86400}},
        {{"t", "foto_gruppo"}, {"foto", foto}},
        {{"t", "gruppo_info"}, {"v", 2}, {"admin", json::array{a->id}}, {"descrizione", "d"}},
        {{"t", "profilo"}, {"nome", "Ada"}, {"nomeUtente", "ada"}, {"foto", foto}, {"info", "Ciao"}},
        {{"t", "presenza"}, {"online", true}, {"ts", 8}},
        {{"t", "scrive"}},
        {{"t", "esco"}},
        {{"t", "chiamata"}, {"f", "invito"}, {"cid", "c1"}, {"video", true}, {"chiamata", true}},
        {{"t", "chiamata"}, {"f", "fine"}, {"cid", "c1"}, {"video", true}},
        {{"t", "rientro"}, {"gruppi", json::array{"44" + std::string(32, 'a')}}, {"ts", 9}},
        {{"t", "ripristino"}},
        {{"t", "storia_vista"}, {"storia", "s1"}},
    };
    // What the request shows outside the encrypted payload; `durata` is 0 when the body has no
    // such key.
    struct Busta {
        bool silenzioso, chiamata;
        std::int64_t durata;
    };
    std::vector<Busta> buste;
    for (const auto& p : tipi) {
        auto risposta = manda(*a, b->id, p);
        ASSERT_EQ(risposta.at("accettato"), true) << risposta;
        // Read straight after each send, because `ultimo_invio` holds just the latest body.
        const auto busta = json::parse(rete_a.ultimo_invio).as_object();
        buste.push_back({busta.contains("silenzioso"), busta.contains("chiamata"),
                         busta.contains("durata") ? busta.at("durata").as_int64() : 0});
        EXPECT_EQ(busta.at("a").as_array().size(), 2u);  // the contact, and A's own other devices
    }
    const auto arrivati = leggi(*b);
    ASSERT_EQ(arrivati.size(), tipi.size());
    for (std::size_t i = 0; i < tipi.size(); ++i) {
        const auto& r = arrivati[i];
        const std::string t(tipi[i].at("t").as_string());
        ASSERT_EQ(r.tipo, messaggi::Ricevuto::Tipo::applicazione) << t;
        EXPECT_EQ(r.mittente, a->id);
        EXPECT_EQ(r.dispositivo, "-");
        EXPECT_EQ(r.payload.at("t"), tipi[i].at("t"));
        // The text entry is sent without `ts` and still arrives with one, so the check is on the
        // type, and the loop below leaves the value out.
        EXPECT_TRUE(r.payload.at("ts").is_int64()) << t;
        // Walks over the keys that were sent, so keys added on the way, such as `silenzioso`, do
        // not fail the comparison.
        for (const auto& [k, v] : tipi[i])
            if (k != "inoltri" && k != "menzioni" && k != "ts") EXPECT_EQ(r.payload.at(k), v) << t << "." << k;
        const bool silenzioso = r.payload.contains("silenzioso");
        EXPECT_EQ(buste[i].silenzioso, silenzioso) << t;
        // Being a call payload is not enough: `invito` has the key `chiamata` and marks the
        // request, `fine` has not and does not.
        EXPECT_EQ(buste[i].chiamata, t == "chiamata" && tipi[i].contains("chiamata")) << t;
        // `presenza`, `scrive` and the call invitation give 60, the rest 0. The 86400 inside the
        // `timer` payload is content and does not touch the request.
        EXPECT_EQ(buste[i].durata, t == "presenza" || t == "scrive" ? 60 : buste[i].chiamata ? 60 : 0) << t;
    }
    // The sender's rules went with the message: forwarding count capped, only account ids mentioned.
    EXPECT_EQ(arrivati[0].payload.at("inoltri"), 1000);
    EXPECT_EQ(arrivati[0].payload.at("menzioni"), json::array{b->id});
    for (const char* silenziosi : {"ascoltato", "reazione", "elimina", "modifica", "voto", "fissa", "scrive", "ripristino"})
        EXPECT_TRUE(std::any_of(arrivati.begin(), arrivati.end(), [&](const auto& r) {
            return r.payload.at("t") == silenziosi && r.payload.contains("silenzioso");
        })) << silenziosi;

    // And back: B answers with a receipt; the timer's `scade_s` becomes the item's `durata`.
    ASSERT_EQ(manda(*b, a->id, {{"t", "ricevuta"}, {"stato", 2}, {"ids", json::array{id}}}).at("accettato"), true);
    ASSERT_EQ(manda(*b, a->id, {{"t", "testo"}, {"id", "2123456789abcdef"}, {"testo", "a tempo"}, {"scade_s", 3600}}).at("accettato"), true);
    // A's queue has not been read until now and holds exactly B's two sends: A's own messages do
    // not come back to it.
    const auto risposte = leggi(*a);
    ASSERT_EQ(risposte.size(), 2u);
    EXPECT_EQ(risposte[0].payload.at("t"), "ricevuta");
    EXPECT_EQ(risposte[1].payload.at("testo"), "a tempo");
    EXPECT_EQ(risposte[1].mittente, b->id);
}

TEST_F(MessaggiE2e, IlMittenteRifiutaEIlDestinatarioScarta) {
    chat_a_due();
    struct Caso {
        const char* cosa;
        json::object payload;
        std::optional<std::string> errore;
    };
    // The limit itself is allowed: 65,536 characters pass and 65,537 do not. An empty text gets
    // the same error as one too long.
    const std::vector<Caso> al_mittente = {
        {"an empty text", {{"t", "testo"}, {"id", "0123456789abcdef"}, {"testo", ""}}, "Messaggio vuoto o troppo lungo"},
        {"65,537 characters", {{"t", "testo"}, {"id", "0123456789abcdef"}, {"testo", std::string(65537, 'a')}}, "Messaggio vuoto o troppo lungo"},
        {"65,536 characters", {{"t", "testo"}, {"id", "0123456789abcdef"}, {"testo", std::string(65536, 'a')}}, std::nullopt},
        {"mini-app data to a person", {{"t", "testo"}, {"id", "0123456789abcdef"}, {"testo", "x"},
                                       {"x", json::object{{"k", "miniapp_dati"}, {"dati", "d"}, {"da_url", "https://a.it"}}}},
         "Le mini-app parlano solo con i bot"},
        {"an unknown chat", {{"t", "testo"}, {"testo", "x"}}, "chat non trovata"},
    };
    for (const auto& c : al_mittente) {
        // The chat is picked by comparing the label, so the text of that row and this one must
        // change together.
        auto r = manda(*a, std::string(c.cosa) == "an unknown chat" ? "nessuna" : b->id, c.payload);
        if (c.errore) EXPECT_EQ(r.at("errore"), json::value(*c.errore)) << c.cosa;
        else EXPECT_EQ(r.at("accettato"), true) << c.cosa;
    }
    // Takes the one accepted message, the 65,536 characters, out of B's queue; otherwise the count
    // of arrivals below would be one too high.
    leggi(*b);

    // What a hostile sender puts in the group itself, past the rules: B drops each one.
    const std::vector<std::string> grezzi = {
        "non json", R"([1])", R"({"testo":"senza tipo"})", R"({"t":"sconosciuto"})",
        R"({"t":"testo","id":"../../x","testo":"id di un file"})",
        R"({"t":"reazione","id":"ABCDEF0123456789","emoji":"x"})",
        R"({"t":"testo","id":"0123456789abcdef","testo":""})",
        R"j({"t":"testo","id":"0123456789abcdef","testo":"x","x":{"k":"link","url":"javascript:alert(1)"}})j",
    };
    a->con_sessione([&](Sessione& s) {
        // `g` is a copy taken out of the session, and each `cifra` moves its sending state on. It
        // is therefore written back with `salva_gruppo` before `salva`; without that, A's next
        // send would start again from the old state.
        auto g = *messaggi::gruppo_della_chat(s, s.stato().chat.at(b->id).as_object());
        for (const auto& testo : grezzi) {
            auto cifrato = g.cifra(cripto::as_bytes(testo));
            s.server_api().chiama("/v1/invia", json::object{{"a", json::array{b->id}},
                                                            {"dati", cripto::to_base64(mls::codifica(cifrato))}});
        }
        mls::salva_gruppo(s.mls(), g);
        s.salva();
    });
    const auto arrivati = leggi(*b);
    // A dropped item still yields an entry, so the results line up with `grezzi` by index, and one
    // bad item does not hold up those after it.
    ASSERT_EQ(arrivati.size(), grezzi.size());
    for (std::size_t i = 0; i < grezzi.size(); ++i)
        EXPECT_EQ(arrivati[i].tipo, messaggi::Ricevuto::Tipo::scartato) << grezzi[i];
    // A wire format other than PrivateMessage and Welcome is dropped unread.
    b->con_sessione([&](Sessione& s) {
        EXPECT_EQ(messaggi::leggi_elemento(s, cripto::to_base64(cripto::Bytes{0, 1, 0, 1, 0, 0})).tipo,
                  messaggi::Ricevuto::Tipo::scartato);
        EXPECT_EQ(messaggi::leggi_elemento(s, "!!").tipo, messaggi::Ricevuto::Tipo::scartato);
    });
}

// Reading with `segna_letti` sends one read receipt for what was unread; the timer goes to
// the contact and leaves its line.
TEST_F(MessaggiE2e, LetturaERicevutaTimerERigaDiSistema) {
    chat_a_due();
    for (const char* id : {"0123456789abcdef", "1123456789abcdef"})
        ASSERT_EQ(manda(*a, b->id, {{"t", "testo"}, {"id", id}, {"testo", "ciao"}}).at("accettato"), true);
    const auto arrivati = leggi(*b);
    b->con_sessione([&](Sessione& s) {  // what synchronisation will do
        for (const auto& r : arrivati) {
            // Turns the payload into a stored record: `mio` and `da` say whose it is, and `tipo`
            // takes the place of `t`.
            json::object m = r.payload;
            m["mio"] = false;
            m["da"] = r.mittente;
            m["tipo"] = "testo";
            m.erase("t");
            messaggi::aggiungi_messaggio(*messaggi::trova_chat(s.stato(), a->id), std::move(m));
        }
        s.salva();
    });
    auto chiama_b = [&](std::string_view metodo, const json::array& args) {
        return json::parse(trova_metodo(metodo)->esegui(*b->nucleo, Argomenti(json::serialize(args))));
    };
    EXPECT_EQ(chiama_b("elenco_chat", {}).at("chat").as_array()[0].at("nonLetti"), 2);
    // The `true` asks to mark the chat as read, and the answer already shows the count after that:
    // 0 instead of 2.
    const auto letti = chiama_b("messaggi", {a->id, true});
    EXPECT_EQ(letti.at("nonLetti"), 0);
    EXPECT_EQ(letti.at("messaggi").as_array().size(), 2u);
    EXPECT_EQ(letti.at("attiva"), true);
    const auto ricevute = leggi(*a);
    ASSERT_EQ(ricevute.size(), 1u);
    EXPECT_EQ(ricevute[0].payload.at("t"), "ricevuta");
    EXPECT_EQ(ricevute[0].payload.at("stato"), 3);
    // The newest comes first: the id starting with 1 was sent second.
    EXPECT_EQ(ricevute[0].payload.at("ids"), (json::array{"1123456789abcdef", "0123456789abcdef"}));

    const auto ok = json::parse(trova_metodo("imposta_timer")->esegui(*a->nucleo, Argomenti(json::serialize(json::array{b->id, 3600}))));
    EXPECT_EQ(ok, json::parse(R"({"ok":true})"));
    const auto timer = leggi(*b);
    ASSERT_EQ(timer.size(), 1u);
    EXPECT_EQ(timer[0].payload.at("t"), "timer");
    EXPECT_EQ(timer[0].payload.at("secondi"), 3600);
    // The sender's side of the same change: A keeps the 3600 s in its own chat record, and the
    // line that tells of it, as 1 hour, comes last.
    a->con_sessione([&](Sessione& s) {
        const auto& chat = *messaggi::trova_chat(s.stato(), b->id);
        EXPECT_EQ(chat.at("timer"), 3600);
        EXPECT_EQ(chat.at("messaggi").as_array().back().at("testo"), "Hai attivato i messaggi a tempo: 1 ora.");
    });
}

}  // namespace
