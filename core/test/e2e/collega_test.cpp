// Linking a new device to a registered phone through a real orvena-server: approval,
// refusal, expiry, the device limit, the groups the phone adds it to, unlinking.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "cripto/encoding.h"
#include "mls/memoria.h"
#include "processo_server.h"
#include "profilo_mls/gruppi_mls.h"
#include "telefono.h"
#include "trasporto/server.h"
#include "vari/testo.h"

namespace {

// The 300 s that scadeS and restaS report. The expiry tests move the server's clock by this
// amount, so it has to agree with the server's own duration.
constexpr std::int64_t durata_ms = 300000;
// The extra time for which an approved device that never shows up keeps its slot: 600 s on top of
// the 300 s of the link.
constexpr std::int64_t margine_ms = 600000;

// The real transport, telling the test when the link wait has been sent.
class HttpOsservato : public trasporto::Http {
public:
    // Can be set a single time, since a second set_value throws; the flag below lets later waits
    // through without touching it.
    std::promise<void> attesa_partita;
    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        // Signals before sending, because invia does not return until the server answers the wait.
        // Signalling afterwards would leave the test waiting for an approval that it has yet to
        // give itself.
        if (r.url.find("/v1/collega/attendi?") != std::string::npos && !segnalata_) {
            segnalata_ = true;
            attesa_partita.set_value();
        }
        return trasporto::http_di_sistema().invia(r);
    }

private:
    bool segnalata_ = false;
};

// A new device: its own archive and core, nothing registered.
struct Nuovo {
    // Archive and transport come before the core, which receives pointers to both and so has to be
    // destroyed first.
    archivio::FileSet file;
    HttpOsservato http;
    std::unique_ptr<Nucleo> nucleo;
    explicit Nuovo(const std::string& server) : nucleo(Nucleo::apri("", {}, server, Ambiente{&file, nullptr, nullptr, &http})) {}

    // The leading :: picks the free function; without it the name would resolve to this member.
    json::value comando(std::string_view nome, const json::object& dati = {}) { return ::comando(*nucleo, nome, dati); }
    json::value stato() { return json::parse(nucleo->stato()); }
    // Each call starts a new link and returns its code, so a test that needs the same code twice
    // must keep the string.
    std::string qr(const std::string& nome = "Portatile di Ada", const std::string& tipo = "computer") {
        auto r = comando("collega_inizia", {{"nome", nome}, {"tipo", tipo}});
        EXPECT_EQ(r.at("scadeS"), 300) << r;
        return std::string(r.at("qr").as_string());
    }
    // Empty until the device has been linked.
    std::string token() {
        return nucleo->con_blocco([](Sessione& s) { return s.stato().token.value_or(""); });
    }
};

class CollegaE2e : public ::testing::Test {
protected:
    // A limit of two linked devices lets a third one meet it.
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true, .max_dispositivi = 2}};
    // Declared before the phone, which takes its address when it is built.
    HttpGuasto rete;  // the phone's transport, faulty on demand
    Telefono telefono{server.url(), server.file_sms(), "+393330000101", &rete};

    json::value dal_telefono(std::string_view nome, const json::object& dati = {}) {
        return comando(*telefono.nucleo, nome, dati);
    }
    // Approved and finished: the new device holds the account.
    std::string collega(Nuovo& d) {
        auto approvato = dal_telefono("collega_approva", {{"qr", d.qr()}});
        EXPECT_EQ(d.comando("collega_attendi", {{"attesa", 0}}).at("stato"), "approvato");
        return std::string(approvato.at("dispositivo").as_string());
    }
    // A group made by the phone, with its chat record as the chat list keeps it.
    mls::Gruppo gruppo_del_telefono(char tipo, const std::vector<std::string>& altri) {
        std::optional<mls::Gruppo> g;
        telefono.con_sessione([&](Sessione& s) {
            g = gruppi_mls::crea(s, tipo, altri);
            const std::string hex = cripto::to_hex(g->group_id());
            s.stato().chat["g:" + hex] = json::object{{"id", "g:" + hex}, {"tipo", "gruppo"}, {"gruppi", {hex}}};
            s.salva();
        });
        return *g;
    }
    // Loads the group as the phone has it saved now, after the core's own commits. The group must
    // exist, since the optional is dereferenced unchecked.
    mls::Gruppo ricarica(const mls::Gruppo& g) {
        std::optional<mls::Gruppo> out;
        telefono.con_sessione([&](Sessione& s) { out = mls::carica_gruppo(s.mls(), g.group_id()); });
        return *out;
    }
};

TEST_F(CollegaE2e, ApprovatoConLoStessoCodiceEPoiScollegato) {
    Nuovo d(server.url());
    const std::string qr = d.qr();
    EXPECT_EQ(d.stato().at("collegaInCorso"), true);

    auto letto = dal_telefono("collega_leggi", {{"qr", qr}});
    EXPECT_EQ(letto.at("nome"), "Portatile di Ada");
    EXPECT_EQ(letto.at("tipo"), "computer");
    // The last number of the address is masked. Both devices come from the local machine, so they
    // count as being on the same network.
    EXPECT_EQ(letto.at("rete"), "127.0.0.x");
    EXPECT_EQ(letto.at("stessaRete"), true);
    EXPECT_EQ(letto.at("restaS"), 300);
    EXPECT_EQ(letto.at("collegati"), 0);
    EXPECT_EQ(letto.at("max"), 2);

    // The wait holds no lock: the device answers `stato` while it waits, and the
    // approval given meanwhile reaches the wait.
    std::future<json::value> attesa =
        std::async(std::launch::async, [&] { return d.comando("collega_attendi", {{"attesa", 25}}); });
    d.http.attesa_partita.get_future().wait();
    EXPECT_EQ(d.stato().at("collegaInCorso"), true);
    auto approvato = dal_telefono("collega_approva", {{"qr", qr}});
    EXPECT_EQ(approvato.at("ok"), true);
    EXPECT_EQ(approvato.at("nome"), "Portatile di Ada");
    // Collects the result of the background wait, which the approval has ended.
    EXPECT_EQ(attesa.get(), json::parse(R"({"stato":"approvato","collegato":true,"chat":0})"));

    auto st = d.stato();
    EXPECT_EQ(st.at("registrato"), true);
    // The linked device shares the account id with the phone but is not its main device.
    EXPECT_EQ(st.at("principale"), false);
    EXPECT_EQ(st.at("collegaInCorso"), false);
    EXPECT_EQ(st.at("id"), json::value(telefono.id));
    const std::string id(st.at("dispositivo").as_string());
    EXPECT_TRUE(testo::esadecimale(id, 16)) << id;
    EXPECT_EQ(approvato.at("dispositivo"), json::value(id));
    // Equal codes show that both hold the same account; the next check does the comparison through
    // the phone's code as read by the device.
    EXPECT_EQ(d.comando("codice_account"), dal_telefono("codice_account"));
    EXPECT_EQ(d.comando("confronta_codice_account", {{"letto", dal_telefono("codice_account").at("qr")}}).at("coincide"),
              true);

    auto elenco = dal_telefono("dispositivi");
    EXPECT_EQ(elenco.at("principale"), true);
    EXPECT_EQ(elenco.at("max"), 2);
    // The list holds linked devices and not the phone itself, so one entry is right here.
    ASSERT_EQ(elenco.at("dispositivi").as_array().size(), 1u);
    const auto& voce = elenco.at("dispositivi").as_array()[0];
    EXPECT_EQ(voce.at("id"), json::value(id));
    EXPECT_EQ(voce.at("nome"), "Portatile di Ada");
    EXPECT_EQ(voce.at("questo"), false);
    // Stays true until collega_completa has dealt with the groups, even when there are none.
    EXPECT_EQ(voce.at("inCorso"), true);
    EXPECT_EQ(d.comando("dispositivi").at("dispositivi").as_array()[0].at("questo"), true);
    EXPECT_EQ(d.comando("dispositivi").at("principale"), false);
    // No group to add it to: finished at once.
    EXPECT_EQ(dal_telefono("collega_completa"), json::parse(R"({"restanti":0,"inCorso":0})"));
    EXPECT_EQ(dal_telefono("dispositivi").at("dispositivi").as_array()[0].at("inCorso"), false);

    EXPECT_EQ(dal_telefono("scollega", {{"id", id}}), json::parse(R"({"scollegato":true})"));
    auto dopo = d.comando("dispositivi");
    // The server no longer accepts the device's token, so its next request gets 401.
    EXPECT_EQ(dopo.at("stato"), 401) << dopo;
    EXPECT_TRUE(dal_telefono("dispositivi").at("dispositivi").as_array().empty());
}

TEST_F(CollegaE2e, NegatoOScaduto) {
    Nuovo d(server.url());
    EXPECT_EQ(dal_telefono("collega_nega", {{"qr", d.qr()}}), json::parse(R"({"ok":true})"));
    EXPECT_EQ(d.comando("collega_attendi", {{"attesa", 0}}), json::parse(R"({"stato":"negato"})"));
    EXPECT_EQ(d.stato().at("collegaInCorso"), false);

    // The same core can start again after a refusal, with a new code.
    const std::string qr = d.qr();
    // Moves the server's clock by the whole duration after the code was made, so the expiry is
    // reached without real waiting.
    server.imposta_ora(server.ora() + durata_ms);
    EXPECT_EQ(d.comando("collega_attendi", {{"attesa", 0}}), json::parse(R"({"stato":"scaduto"})"));
    EXPECT_EQ(d.stato().at("registrato"), false);
    auto tardi = dal_telefono("collega_approva", {{"qr", qr}});
    // The late approval gets 410, and the checks after it show that the phone is still registered
    // and keeps no pending link.
    EXPECT_EQ(tardi.at("stato"), 410) << tardi;
    EXPECT_TRUE(json::parse(telefono.nucleo->stato()).at("registrato").as_bool());
    telefono.con_sessione([](Sessione& s) { EXPECT_TRUE(s.stato().collegamenti.empty()); });
}

TEST_F(CollegaE2e, IlTelefonoAggiungeIlDispositivoAiSuoiGruppi) {
    Telefono contatto(server.url(), server.file_sms(), "+393330000102");
    auto gruppo = gruppo_del_telefono('G', {contatto.id});
    auto diretta = gruppo_del_telefono('D', {contatto.id});

    Nuovo d(server.url());
    const std::string id = collega(d);
    EXPECT_EQ(dal_telefono("collega_completa"), json::parse(R"({"restanti":0,"inCorso":0})"));

    // The new device joins both from the Welcomes addressed to it alone.
    const auto welcome = welcome_in_coda(server.url(), d.token());
    // One Welcome for each of the two groups; the contact's own are not in this queue.
    ASSERT_EQ(welcome.size(), 2u);
    std::vector<mls::Gruppo> entrati;
    d.nucleo->con_blocco([&](Sessione& s) {
        for (const auto& w : welcome)
            if (auto g = gruppi_mls::entra(s, w)) entrati.push_back(std::move(*g));
    });
    ASSERT_EQ(entrati.size(), 2u);
    for (const auto& g : {ricarica(gruppo), ricarica(diretta)}) {
        // Matched by group id, so the test does not depend on the order in which the Welcomes
        // arrive.
        auto stesso = std::find_if(entrati.begin(), entrati.end(), [&](const auto& e) { return e.group_id() == g.group_id(); });
        ASSERT_NE(stesso, entrati.end());
        EXPECT_EQ(stesso->epoca(), g.epoca());
        // An MLS exported secret depends on the group's state at that epoch, so equal values mean
        // that the device and the phone share the same keys and not just the same number.
        EXPECT_EQ(stesso->esporta("prova", {}, 32), g.esporta("prova", {}, 32));
        EXPECT_EQ(gruppi_mls::foglie_di(g, telefono.id, id).size(), 1u);
    }

    // Unlinking removes it from the groups again.
    const auto epoca = ricarica(gruppo).epoca();
    EXPECT_EQ(dal_telefono("scollega", {{"id", id}}), json::parse(R"({"scollegato":true})"));
    EXPECT_TRUE(gruppi_mls::foglie_di(ricarica(gruppo), telefono.id, id).empty());
    EXPECT_TRUE(gruppi_mls::foglie_di(ricarica(diretta), telefono.id, id).empty());
    // One removal commit moves the group forward by exactly one epoch.
    EXPECT_EQ(ricarica(gruppo).epoca(), epoca + 1);
    telefono.con_sessione([&](Sessione& s) {
        EXPECT_TRUE(s.stato().collegamenti.empty());
        EXPECT_FALSE(s.stato().dispositivi_noti.contains(id));
    });
}

TEST_F(CollegaE2e, IlLimiteEIDispositiviMaiFiniti) {
    // A group with the phone alone in it is enough for each linked device to have something to
    // join.
    gruppo_del_telefono('G', {});
    Nuovo primo(server.url()), mai_finito(server.url()), terzo(server.url());
    collega(primo);
    // Approved, but it never collects the answer nor uses its token.
    ASSERT_EQ(dal_telefono("collega_approva", {{"qr", mai_finito.qr()}}).at("ok"), true);
    const std::string qr = terzo.qr();
    // The approved device that never collected its answer already counts, so the limit of 2 is
    // reached.
    EXPECT_EQ(dal_telefono("collega_leggi", {{"qr", qr}}).at("collegati"), 2);
    auto pieno = dal_telefono("collega_approva", {{"qr", qr}});
    EXPECT_EQ(pieno, json::parse(
                         R"({"errore":"Hai già 2 dispositivi collegati: scollegane uno per aggiungerne un altro.","stato":409})"));
    // The refused approval added nothing to the list.
    EXPECT_EQ(dal_telefono("dispositivi").at("dispositivi").as_array().size(), 2u);

    // Its slot frees itself after the link's expiry and the margin.
    server.imposta_ora(server.ora() + durata_ms + margine_ms);
    // The clock has moved by 900 s, the 300 of the link plus the 600 of the margin. The first
    // device stays, having collected its approval, and the unfinished one drops out.
    EXPECT_EQ(dal_telefono("dispositivi").at("dispositivi").as_array().size(), 1u);
    EXPECT_EQ(mai_finito.comando("collega_attendi", {{"attesa", 0}}), json::parse(R"({"stato":"scaduto"})"));
    collega(terzo);
    EXPECT_EQ(dal_telefono("dispositivi").at("dispositivi").as_array().size(), 2u);
    // The group additions end for the device that is gone too.
    EXPECT_EQ(dal_telefono("collega_completa"), json::parse(R"({"restanti":0,"inCorso":0})"));
    // Each Welcome went to its own device only.
    EXPECT_EQ(welcome_in_coda(server.url(), primo.token()).size(), 1u);
    EXPECT_EQ(welcome_in_coda(server.url(), terzo.token()).size(), 1u);
}

// The approval's answer is lost: approving again gives the same device, which links, and
// the phone adds it to its groups.
TEST_F(CollegaE2e, UnaApprovazioneSenzaRispostaSiRipete) {
    Telefono contatto(server.url(), server.file_sms(), "+393330000103");
    auto gruppo = gruppo_del_telefono('G', {contatto.id});
    Nuovo d(server.url());
    const std::string qr = d.qr();
    // The server handles the request and just its reply is lost, so the device already exists
    // there when the phone tries again.
    rete.perdi_risposta(post_a("/v1/collega/approva"));
    // 0 stands for no HTTP answer at all.
    EXPECT_EQ(dal_telefono("collega_approva", {{"qr", qr}}).at("stato"), 0);
    // Has to be the same code, since that is what leads the server back to the device it already
    // approved.
    auto di_nuovo = dal_telefono("collega_approva", {{"qr", qr}});
    ASSERT_EQ(di_nuovo.at("ok"), true) << di_nuovo;
    EXPECT_EQ(d.comando("collega_attendi", {{"attesa", 0}}).at("stato"), "approvato");
    const std::string id(di_nuovo.at("dispositivo").as_string());
    EXPECT_EQ(d.stato().at("dispositivo"), json::value(id));

    EXPECT_EQ(dal_telefono("collega_completa"), json::parse(R"({"restanti":0,"inCorso":0})"));
    // One leaf and one Welcome: the repeated approval did not add the device twice.
    EXPECT_EQ(gruppi_mls::foglie_di(ricarica(gruppo), telefono.id, id).size(), 1u);
    EXPECT_EQ(welcome_in_coda(server.url(), d.token()).size(), 1u);
    // The copy it got already knew it, and carried none of the phone's own work.
    d.nucleo->con_blocco([&](Sessione& s) {
        EXPECT_TRUE(s.stato().dispositivi_noti.contains(id));
        EXPECT_TRUE(s.stato().dv.empty());
        EXPECT_TRUE(s.stato().invii_gruppo.empty());
        return 0;
    });
}

// The removal commit first meets a newer commit (409), then no network: the device stays
// marked and the next pass removes it; its old group state then reads nothing new.
TEST_F(CollegaE2e, UnoScollegamentoInterrottoFinisceAlPassoSuccessivo) {
    Telefono contatto(server.url(), server.file_sms(), "+393330000104");
    auto gruppo = gruppo_del_telefono('G', {contatto.id});
    std::optional<mls::Gruppo> del_contatto;
    // The contact joins from its own Welcome, so the test holds its group state and can commit
    // from it later.
    contatto.con_sessione([&](Sessione& s) {
        del_contatto = gruppi_mls::entra(s, welcome_in_coda(server.url(), contatto.token).at(0));
    });
    Nuovo d(server.url());
    const std::string id = collega(d);
    dal_telefono("collega_completa");
    std::optional<mls::Gruppo> del_dispositivo;
    // Fetched after collega_completa, the step that adds the device and produces this Welcome.
    const auto welcome = welcome_in_coda(server.url(), d.token());
    d.nucleo->con_blocco([&](Sessione& s) {
        del_dispositivo = gruppi_mls::entra(s, welcome.at(0));
        return 0;
    });
    ASSERT_TRUE(del_contatto && del_dispositivo);
    // Brings the contact to the epoch in which the device was added; a commit made from the older
    // one would be refused as out of date.
    applica_commit_in_coda(server.url(), contatto.token, *del_contatto);

    // The contact commits first: the phone's removal gets 409.
    contatto.con_sessione([&](Sessione& s) {
        // A commit that the phone has not read yet, so the phone's next one starts from an epoch
        // the server has already moved past.
        gruppi_mls::commit(s, *del_contatto, {telefono.id, contatto.id}, {}, {}, {});
    });
    auto prima = dal_telefono("scollega", {{"id", id}});
    // One group is still to be done, and the device stays among the known ones so that a later
    // pass can find the work.
    EXPECT_EQ(prima.at("restanti"), 1) << prima;
    telefono.con_sessione([&](Sessione& s) {
        EXPECT_TRUE(s.stato().dispositivi_noti.contains(id));
        // Without catching up, the next removal would start from the old epoch and meet the same
        // 409. The group and the session are both saved, because the core loads the saved state in
        // its next pass.
        auto g = *mls::carica_gruppo(s.mls(), gruppo.group_id());
        applica_commit_in_coda(server.url(), telefono.token, g);  // the pass would
        mls::salva_gruppo(s.mls(), g);
        s.salva();
    });
    // The removal is now up to date but cannot be sent, and a failed send must not clear the mark.
    rete.rete_giu(post_a("/v1/invia"));
    dal_telefono("collega_completa");
    telefono.con_sessione([&](Sessione& s) { EXPECT_TRUE(s.stato().dispositivi_noti.contains(id)); });
    rete.ripristina();
    dal_telefono("collega_completa");
    telefono.con_sessione([&](Sessione& s) {
        // The mark goes away once a commit has got through, after two attempts that failed for
        // different reasons.
        EXPECT_FALSE(s.stato().dispositivi_noti.contains(id));
        EXPECT_TRUE(s.stato().collegamenti.empty());
    });
    auto g = ricarica(gruppo);
    EXPECT_TRUE(gruppi_mls::foglie_di(g, telefono.id, id).empty());
    // The contact takes the removal commit first, since it has to be in the phone's epoch to read
    // what follows.
    applica_commit_in_coda(server.url(), contatto.token, *del_contatto);
    EXPECT_EQ(del_contatto->elabora(g.cifra(cripto::to_bytes("dopo")), std::time(nullptr)).dati, cripto::to_bytes("dopo"));
    // The removed device is still in the epoch it joined, two commits behind: the contact's and
    // the removal. It has no keys for the new one, so processing the message throws.
    EXPECT_ANY_THROW(del_dispositivo->elabora(g.cifra(cripto::to_bytes("dopo")), std::time(nullptr)));
}

}  // namespace
