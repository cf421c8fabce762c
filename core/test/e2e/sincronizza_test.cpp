// Synchronisation between real cores over a real orvena-server: what arrives and what the
// answer says (new chats, notifications finished by the chat's settings, receipts, the
// queue confirmed only by the pass after), a Welcome and its group's message in one pass,
// the busy flag and the wait's cap.
#include <gtest/gtest.h>

#include <future>

#include "allegati/record.h"
#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "processo_server.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

// The real transport, noting the queue requests and able to hold the long poll open until
// the test lets it go.
struct HttpCoda : trasporto::Http {
    std::vector<std::string> richieste;
    std::vector<json::object> invii;  // the bodies posted to /v1/invia
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        richieste.push_back(r.metodo + " " + r.url.substr(r.url.find("/v1/")));
        if (r.url.ends_with("/v1/invia") && r.corpo)
            invii.push_back(json::parse(std::string(r.corpo->begin(), r.corpo->end())).as_object());
        return trasporto::http_di_sistema().invia(r);
    }
    bool chiesto(const std::string& r) const { return std::find(richieste.begin(), richieste.end(), r) != richieste.end(); }
};

class SincronizzaE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    HttpCoda rete_b;
    std::unique_ptr<Telefono> a, b;

    void SetUp() override {
        a = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000501");
        b = std::make_unique<Telefono>(server.url(), server.file_sms(), "+393330000502", &rete_b);
    }
    static json::object sincronizza(Telefono& t, int attesa = 0) {
        return ok(chiama(*t.nucleo, "sincronizza", {attesa})).as_object();
    }
    static json::value azione(Telefono& t, const std::string& chat, const json::object& d) {
        return chiama(*t.nucleo, "azione", {chat, json::serialize(d)});
    }
    static json::object record(Telefono& t, const std::string& chat, const std::string& id) {
        return messaggio_salvato(*t.nucleo, chat, id);
    }
    std::string testo(Telefono& da, const std::string& chat, const std::string& t, json::object extra = {}) {
        json::object d{{"chat", chat}, {"testo", t}};
        for (const auto& [k, v] : extra) d[k] = v;
        return std::string(ok(comando(*da.nucleo, "invia_testo", d)).at("id").as_string());
    }
};

TEST_F(SincronizzaE2e, UnMessaggioArrivaConLaNotificaELaRicevutaTorna) {
    ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
    const std::string id = testo(*a, b->id, "ciao Bruno");

    const auto primo = sincronizza(*b);
    EXPECT_EQ(primo.at("nuovi"), 1);
    EXPECT_EQ(primo.at("chat"), (json::array{a->id}));
    ASSERT_EQ(primo.at("notifiche").as_array().size(), 1u);
    const auto& n = primo.at("notifiche").at(0);
    EXPECT_EQ(n.at("titolo"), json::value("Utente " + a->id.substr(0, 6)));  // no profile yet
    EXPECT_EQ(n.at("testo"), "ciao Bruno");
    EXPECT_EQ(n.at("chi"), json::value(a->id));
    EXPECT_EQ(n.at("muto"), false);
    EXPECT_FALSE(primo.contains("potati"));
    EXPECT_EQ(record(*b, a->id, id).at("testo"), "ciao Bruno");

    // Applied, but confirmed only by the pass after, once that archive was written; the
    // receipt goes then too.
    EXPECT_FALSE(rete_b.chiesto("POST /v1/coda/conferma"));
    const auto secondo = sincronizza(*b);
    EXPECT_TRUE(rete_b.chiesto("POST /v1/coda/conferma"));
    EXPECT_EQ(secondo.at("nuovi"), 0);
    EXPECT_EQ(secondo.at("potati"), false);
    // A pass that brings nothing writes nothing.
    b->file.cambiati();
    sincronizza(*b);
    EXPECT_TRUE(b->file.cambiati().empty());
    sincronizza(*a);
    EXPECT_EQ(record(*a, b->id, id).at("stato"), 2);

    // The wait is capped at 50 s (something waits in the queue: no need to wait that long).
    testo(*a, b->id, "ancora");
    sincronizza(*b, 120);
    EXPECT_TRUE(rete_b.chiesto("GET /v1/coda?attendi=50"));
}

TEST_F(SincronizzaE2e, LImpostazioniDellaChatFinisconoLaNotifica) {
    ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
    testo(*a, b->id, "primo");
    sincronizza(*b);
    ok(azione(*b, a->id, {{"a", "silenzia"}, {"secondi", -1}}));
    ok(azione(*b, a->id, {{"a", "suono"}, {"valore", "nessuno"}}));
    testo(*a, b->id, "ehi @Bruno", {{"menzioni", json::array{b->id}}});
    testo(*a, b->id, "senza menzione");
    auto n = sincronizza(*b).at("notifiche").as_array();
    ASSERT_EQ(n.size(), 2u);
    // A mention in a muted chat still sounds, unless the chat's sound is none.
    EXPECT_EQ(n[0].at("menzione"), true);
    EXPECT_EQ(n[0].at("senzaSuono"), true);
    EXPECT_EQ(n[1].at("muto"), true);
    EXPECT_EQ(n[1].at("suono"), "nessuno");

    ok(azione(*b, a->id, {{"a", "suono"}, {"valore", ""}}));
    ok(azione(*b, a->id, {{"a", "blocca_chat"}, {"si", true}}));
    testo(*a, b->id, "segreto", {{"menzioni", json::array{b->id}}});
    n = sincronizza(*b).at("notifiche").as_array();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].at("titolo"), "Orvena Chat");
    EXPECT_EQ(n[0].at("testo"), "Nuovo messaggio");
    EXPECT_EQ(n[0].at("chi"), "");
    EXPECT_EQ(n[0].at("riservata"), true);
    EXPECT_EQ(n[0].at("muto"), false);  // a mention

    ok(azione(*b, a->id, {{"a", "blocca_chat"}, {"si", false}}));
    b->con_sessione([](Sessione& s) { s.stato().privacy.anteprima = false; });
    const std::string mio = testo(*b, a->id, "tuo");
    sincronizza(*a);
    ok(azione(*a, b->id, {{"a", "reazione"}, {"id", mio}, {"emoji", "👍"}}));
    testo(*a, b->id, "anteprima nascosta");
    n = sincronizza(*b).at("notifiche").as_array();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].at("reazione"), true);
    EXPECT_EQ(n[1].at("testo"), "Nuovo messaggio");
}

TEST_F(SincronizzaE2e, WelcomeEMessaggioDelGruppoInUnPassaggioEAllegatoScaricatoPrima) {
    const std::string gruppo(ok(chiama(*a->nucleo, "crea_gruppo", {"Amici", json::serialize(json::array{b->id})})).at("id").as_string());
    const std::string id = testo(*a, gruppo, "benvenuto");
    const cripto::Bytes foto(5000, 7);
    const std::string fid(ok(comando(*a->nucleo, "invia_allegato", {{"chat", gruppo}, {"tipo", "foto"}, {"dati", cripto::to_base64(foto)}}))
                              .at("id").as_string());
    const auto r = sincronizza(*b);
    EXPECT_EQ(r.at("nuovi"), 1);
    EXPECT_EQ(record(*b, gruppo, id).at("testo"), "benvenuto");
    const std::string aid(record(*b, gruppo, fid).at("allegato").at("aid").as_string());
    EXPECT_TRUE(b->nucleo->cache_allegati().contiene(aid));
    EXPECT_EQ(r.at("notifiche").at(0).at("titolo"), json::value("Utente " + a->id.substr(0, 6) + " · Amici"));
    rete_b.richieste.clear();
    EXPECT_EQ(cripto::from_base64(ok(chiama(*b->nucleo, "leggi_allegato", {gruppo, fid})).at("dati").as_string()), foto);
    EXPECT_FALSE(rete_b.chiesto("GET /v1/allegati/" + aid));
}

TEST_F(SincronizzaE2e, UnaSecondaChiamataMentreAttendeRispondeOccupato) {
    std::future<json::value> lunga = std::async(std::launch::async, [&] { return chiama(*b->nucleo, "sincronizza", {3}); });
    for (int i = 0; i < 200 && !rete_b.chiesto("GET /v1/coda?attendi=3"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto occupato = chiama(*b->nucleo, "sincronizza", {0});
    EXPECT_EQ(occupato.at("occupato"), true);
    EXPECT_EQ(occupato.at("nuovi"), 0);
    // The wait holds no lock: other calls answer meanwhile.
    EXPECT_FALSE(chiama(*b->nucleo, "elenco_chat", {}).as_object().contains("errore"));
    EXPECT_FALSE(lunga.get().as_object().contains("errore"));
}

TEST_F(SincronizzaE2e, DopoUnCrolloNienteSiPerdeENienteArrivaDueVolte) {
    ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
    const std::string uno = testo(*a, b->id, "uno");
    sincronizza(*b);
    // The process dies after this pass applied "due" but before its files were written:
    // the server still holds it, since only the pass after confirms.
    b->riapri();
    const archivio::FileSet scritto = b->file;
    const std::string due = testo(*a, b->id, "due");
    sincronizza(*b);
    b->file = scritto;
    b->riapri();
    sincronizza(*b);
    sincronizza(*b);
    std::vector<std::string> testi;
    b->con_sessione([&](Sessione& s) {
        for (const auto& m : messaggi::trova_chat(s.stato(), a->id)->at("messaggi").as_array())
            testi.emplace_back(m.at("testo").as_string());
    });
    EXPECT_EQ(testi, (std::vector<std::string>{"uno", "due"}));
    // And both ways still work.
    const std::string tre = testo(*b, a->id, "tre");
    sincronizza(*a);
    EXPECT_EQ(record(*a, b->id, tre).at("testo"), "tre");
}

TEST_F(SincronizzaE2e, UnTelefonoIlSuoComputerEUnContatto) {
    ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
    testo(*a, b->id, "ciao");
    sincronizza(*b);
    Collegato d(server.url(), *a);
    // The phone's pass adds the computer to its groups; the computer's pass joins them.
    sincronizza(*a);
    // The chat list came with the link; the Welcome makes it the computer's to write in.
    auto primo = ok(chiama(*d.nucleo, "sincronizza", {0})).as_object();
    EXPECT_EQ(primo.at("chat"), (json::array{b->id}));
    const auto tutti = [&] {
        for (int giro = 0; giro < 2; ++giro) {
            sincronizza(*a);
            sincronizza(*b);
            ok(chiama(*d.nucleo, "sincronizza", {0}));
        }
    };

    // A text of the contact (whose pass took the commit that added the computer) reaches
    // both devices; the computer's reply is the phone's own.
    sincronizza(*b);
    const std::string di_b = testo(*b, a->id, "ciao a tutti e due");
    const auto arrivo = ok(chiama(*d.nucleo, "sincronizza", {0})).as_object();
    EXPECT_EQ(arrivo.at("notifiche").at(0).at("testo"), "ciao a tutti e due");
    tutti();
    EXPECT_EQ(messaggio_salvato(*a->nucleo, b->id, di_b).at("testo"), "ciao a tutti e due");
    const std::string risposta(ok(comando(*d.nucleo, "invia_testo", {{"chat", b->id}, {"testo", "eccoci"}, {"cita", di_b}})).at("id").as_string());
    tutti();
    EXPECT_EQ(messaggio_salvato(*b->nucleo, a->id, risposta).at("cita").at("id"), json::value(di_b));
    EXPECT_EQ(messaggio_salvato(*a->nucleo, b->id, risposta).at("mio"), true);

    // Edit, reaction, a vote from the computer, delivery and reading, deletion.
    ok(azione(*b, a->id, {{"a", "modifica"}, {"id", di_b}, {"testo", "ciao a voi"}}));
    ok(azione(*a, b->id, {{"a", "reazione"}, {"id", di_b}, {"emoji", "❤️"}}));
    const std::string sondaggio(ok(comando(*b->nucleo, "invia_speciale", {{"chat", a->id}, {"x", {{"k", "sondaggio"}, {"domanda", "Cena?"}, {"opzioni", {"sì", "no"}}}}}))
                                    .at("id").as_string());
    tutti();
    ok(comando(*d.nucleo, "vota", {{"chat", b->id}, {"id", sondaggio}, {"scelte", {0}}}));
    ok(chiama(*b->nucleo, "messaggi", {a->id, true}));  // B reads: read receipts
    tutti();
    EXPECT_EQ(messaggio_salvato(*d.nucleo, b->id, di_b).at("testo"), "ciao a voi");
    EXPECT_EQ(messaggio_salvato(*b->nucleo, a->id, di_b).at("reazioni").at(a->id), "❤️");
    EXPECT_EQ(messaggio_salvato(*b->nucleo, a->id, sondaggio).at("voti").at(a->id), (json::array{0}));
    EXPECT_EQ(messaggio_salvato(*a->nucleo, b->id, risposta).at("stato"), 3);
    ok(azione(*a, b->id, {{"a", "elimina_tutti"}, {"id", risposta}}));
    tutti();
    EXPECT_EQ(messaggio_salvato(*b->nucleo, a->id, risposta).at("eliminato"), true);
    EXPECT_EQ(messaggio_salvato(*d.nucleo, b->id, risposta).at("eliminato"), true);

    // An attachment of the contact, read on the computer.
    const cripto::Bytes foto(2000, 9);
    const std::string allegato(ok(comando(*b->nucleo, "invia_allegato", {{"chat", a->id}, {"tipo", "foto"}, {"dati", cripto::to_base64(foto)}}))
                                   .at("id").as_string());
    tutti();
    EXPECT_EQ(cripto::from_base64(ok(chiama(*d.nucleo, "leggi_allegato", {b->id, allegato})).at("dati").as_string()), foto);
}

TEST_F(SincronizzaE2e, GliAltriDispositiviDellAccountSiVedonoArrivareEAndare) {
    Collegato primo(server.url(), *a, "Portatile");
    sincronizza(*a);
    EXPECT_TRUE(ok(chiama(*primo.nucleo, "sincronizza", {0})).at("notifiche").as_array().empty());  // the list it came with
    Collegato secondo(server.url(), *a, "Tablet di Ada");
    auto n = ok(chiama(*primo.nucleo, "sincronizza", {0})).at("notifiche").as_array();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].at("testo"), "Nuovo dispositivo collegato al tuo account: Tablet di Ada. Se non sei stato tu, scollegalo da "
                                "Impostazioni › Dispositivi collegati.");
    EXPECT_EQ(n[0].at("dispositivi"), true);
    EXPECT_EQ(n[0].at("chat"), "");
    ok(comando(*a->nucleo, "scollega", {{"id", secondo.id}}));
    n = ok(chiama(*primo.nucleo, "sincronizza", {0})).at("notifiche").as_array();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].at("testo"), "Dispositivo scollegato: Tablet di Ada.");
}

TEST_F(SincronizzaE2e, NeiGruppiGrandiLaRicevutaVaSoloAllAutore) {
    std::vector<std::unique_ptr<Telefono>> altri;
    json::array membri{b->id};
    for (int i = 0; i < 32; ++i) {
        altri.push_back(std::make_unique<Telefono>(server.url(), server.file_sms(), "+39333000070" + std::to_string(10 + i)));
        membri.push_back(json::value(altri.back()->id));
    }
    const std::string g(ok(chiama(*a->nucleo, "crea_gruppo", {"Folla", json::serialize(membri)})).at("id").as_string());
    const std::string id = testo(*a, g, "a tutti");
    sincronizza(*b);
    rete_b.invii.clear();
    sincronizza(*b);  // the receipt goes now
    ASSERT_EQ(rete_b.invii.size(), 1u);
    std::vector<std::string> a_chi;
    for (const auto& v : rete_b.invii[0].at("a").as_array()) a_chi.emplace_back(v.as_string());
    std::sort(a_chi.begin(), a_chi.end());
    std::vector<std::string> attesi{a->id, b->id};  // the author, and B's own other devices
    std::sort(attesi.begin(), attesi.end());
    EXPECT_EQ(a_chi, attesi);
    // The author still learns it was delivered to B.
    sincronizza(*a);
    EXPECT_TRUE(messaggio_salvato(*a->nucleo, g, id).at("tempi").as_object().contains(b->id));
}

TEST_F(SincronizzaE2e, UnMessaggioArrivatoPrimaDelSuoWelcomeSiApplicaQuandoArriva) {
    // A adds C to a group but the Welcome's post is lost for now; B, past the commit, writes.
    HttpGuasto rete_a;
    Telefono ada(server.url(), server.file_sms(), "+393330000801", &rete_a), carla(server.url(), server.file_sms(), "+393330000802");
    const std::string g(ok(chiama(*ada.nucleo, "crea_gruppo", {"Tre", json::serialize(json::array{b->id})})).at("id").as_string());
    sincronizza(*b);
    rete_a.rete_giu([](const trasporto::Richiesta& r) {
        const std::string corpo = r.corpo ? std::string(r.corpo->begin(), r.corpo->end()) : "";
        return r.url.ends_with("/v1/invia") && corpo.find("\"gruppo\"") != std::string::npos && corpo.find("\"commit\"") == std::string::npos;
    });
    chiama(*ada.nucleo, "aggiungi_membri", {g, json::serialize(json::array{carla.id})});
    rete_a.ripristina();
    sincronizza(*b);
    const std::string presto = testo(*b, g, "benvenuta Carla");
    EXPECT_TRUE(ok(chiama(*carla.nucleo, "sincronizza", {0})).at("chat").as_array().empty());  // nothing to open it with yet
    ok(chiama(*ada.nucleo, "sincronizza", {0}));  // the Welcome goes out now
    const auto r = ok(chiama(*carla.nucleo, "sincronizza", {0}));
    EXPECT_EQ(messaggio_salvato(*carla.nucleo, g, presto).at("testo"), "benvenuta Carla");
    EXPECT_EQ(r.at("nuovi"), 1);
}

TEST_F(SincronizzaE2e, UnGruppoCambiaAdminPerdeChiEsceEAccogliChiChiede) {
    Telefono c(server.url(), server.file_sms(), "+393330000901"), e(server.url(), server.file_sms(), "+393330000902");
    const std::string g(ok(chiama(*a->nucleo, "crea_gruppo", {"Gita", json::serialize(json::array{b->id, c.id})})).at("id").as_string());
    const auto tutti = [&](std::initializer_list<Telefono*> chi) {
        for (int giro = 0; giro < 3; ++giro)
            for (auto* t : chi) ok(chiama(*t->nucleo, "sincronizza", {0}));
    };
    tutti({a.get(), b.get(), &c});
    const auto epoca = [](Telefono& t, const std::string& chat) {
        std::int64_t out = -1;
        t.con_sessione([&](Sessione& s) {
            if (auto gr = messaggi::gruppo_della_chat(s, *messaggi::trova_chat(s.stato(), chat))) out = static_cast<std::int64_t>(gr->epoca());
        });
        return out;
    };

    // B becomes an admin and may change the description; C leaves and one commit takes it out.
    ok(comando(*a->nucleo, "gruppo_admin", {{"chat", g}, {"membro", b->id}, {"admin", true}}));
    tutti({a.get(), b.get(), &c});
    ok(comando(*b->nucleo, "gruppo_imposta", {{"chat", g}, {"descrizione", "Al lago"}}));
    ok(chiama(*c.nucleo, "esci_gruppo", {g}));
    tutti({a.get(), b.get()});
    EXPECT_EQ(ok(comando(*a->nucleo, "gruppo_info", {{"chat", g}})).at("descrizione"), "Al lago");
    EXPECT_EQ(ok(chiama(*a->nucleo, "membri", {g})).at("membri").as_array().size(), 2u);
    EXPECT_EQ(epoca(*a, g), epoca(*b, g));

    // E asks to come in through a link that needs approval; the admin's pass shows it.
    ok(comando(*a->nucleo, "gruppo_imposta", {{"chat", g}, {"approvazione", true}}));
    const std::string link(ok(comando(*a->nucleo, "invito_crea", {{"chat", g}})).at("link").as_string());
    ok(comando(*e.nucleo, "invito_entra", {{"link", link}}));
    const auto passo_a = ok(chiama(*a->nucleo, "sincronizza", {0}));
    bool chiesto = false;
    for (const auto& n : passo_a.at("notifiche").as_array()) chiesto = chiesto || n.at("chi") == json::value(e.id);
    EXPECT_TRUE(chiesto);
    ok(comando(*a->nucleo, "richiesta_decidi", {{"chat", g}, {"account", e.id}, {"ok", true}}));
    tutti({a.get(), b.get(), &e});
    EXPECT_EQ(epoca(e, g), epoca(*a, g));
    const std::string ciao = testo(e, g, "eccomi");
    tutti({a.get(), b.get()});
    EXPECT_EQ(messaggio_salvato(*b->nucleo, g, ciao).at("testo"), "eccomi");
}

// The transport of a process that dies: once a request `colpita` picks has been answered,
// nothing more leaves (the server keeps what it got until then).
struct HttpMortale : trasporto::Http {
    std::function<bool(const std::string&)> colpita;
    bool morto = false;
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        if (morto) return std::nullopt;
        auto risposta = trasporto::http_di_sistema().invia(r);
        if (colpita && colpita(r.metodo + " " + r.url.substr(r.url.find("/v1/")))) morto = true;
        return risposta;
    }
};

TEST(SincronizzaCrolli, AOgniPassoDelPassaggioNienteSiPerdeNienteDueVolte) {
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    struct Caso {
        const char* dove;
        std::function<bool(const std::string&)> colpita;  // none: dies before its files are written
    } casi[] = {
        {"after the long poll", [](const std::string& r) { return r.starts_with("GET /v1/coda"); }},
        {"after confirming", [](const std::string& r) { return r.starts_with("POST /v1/coda/conferma"); }},
        {"after posting the receipts", [](const std::string& r) { return r.starts_with("POST /v1/invia"); }},
        {"after fetching an attachment ahead", [](const std::string& r) { return r.starts_with("GET /v1/allegati/"); }},
        {"after applying, before the files are written", nullptr},
    };
    int n = 0;
    for (const auto& c : casi) {
        SCOPED_TRACE(c.dove);
        HttpMortale rete;
        const std::string p = "+3933300006" + std::to_string(10 + n++ * 3);
        Telefono a(server.url(), server.file_sms(), p + "0"), b(server.url(), server.file_sms(), p + "1", &rete),
            c3(server.url(), server.file_sms(), p + "2");
        const std::string g(ok(chiama(*a.nucleo, "crea_gruppo", {"G", json::serialize(json::array{b.id})})).at("id").as_string());
        ok(comando(*a.nucleo, "invia_testo", {{"chat", g}, {"testo", "uno"}}));
        ok(chiama(*b.nucleo, "sincronizza", {0}));  // applied; confirmed and acknowledged by the next pass
        // Queued for B: a text, a commit adding C, a text and a photo in the new epoch.
        ok(comando(*a.nucleo, "invia_testo", {{"chat", g}, {"testo", "due"}}));
        ok(chiama(*a.nucleo, "aggiungi_membri", {g, json::serialize(json::array{c3.id})}));
        ok(comando(*a.nucleo, "invia_testo", {{"chat", g}, {"testo", "tre"}}));
        ok(comando(*a.nucleo, "invia_allegato", {{"chat", g}, {"tipo", "foto"}, {"dati", cripto::to_base64(cripto::Bytes(300, 1))}}));

        const archivio::FileSet su_disco = b.file;
        rete.colpita = c.colpita;
        chiama(*b.nucleo, "sincronizza", {0});  // the process dies somewhere in here
        b.file = su_disco;
        rete.morto = false;
        rete.colpita = nullptr;
        b.riapri();
        for (int i = 0; i < 3; ++i) ok(chiama(*b.nucleo, "sincronizza", {0}));

        std::vector<std::string> testi;
        std::int64_t epoca_b = -1, epoca_a = -1;
        b.con_sessione([&](Sessione& s) {
            const auto* chat = messaggi::trova_chat(s.stato(), g);
            for (const auto& m : chat->at("messaggi").as_array())
                if (m.at("tipo") != "sistema") testi.emplace_back(m.at("testo").as_string());
            epoca_b = static_cast<std::int64_t>(messaggi::gruppo_della_chat(s, *chat)->epoca());
        });
        a.con_sessione([&](Sessione& s) {
            epoca_a = static_cast<std::int64_t>(messaggi::gruppo_della_chat(s, *messaggi::trova_chat(s.stato(), g))->epoca());
        });
        EXPECT_EQ(testi, (std::vector<std::string>{"uno", "due", "tre", ""}));
        EXPECT_EQ(epoca_b, epoca_a);
        // Both ways still work.
        const std::string da_b(ok(comando(*b.nucleo, "invia_testo", {{"chat", g}, {"testo", "ci sono"}})).at("id").as_string());
        ok(chiama(*a.nucleo, "sincronizza", {0}));
        bool letto = false;
        a.con_sessione([&](Sessione& s) { letto = messaggi::indice_messaggio(*messaggi::trova_chat(s.stato(), g), da_b) >= 0; });
        EXPECT_TRUE(letto);
    }
}

}  // namespace
