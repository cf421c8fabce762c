// Membership changes, Welcomes, key packages and linking when answers are lost, the core
// restarts or the network fails, over a real orvena-server.
#include <gtest/gtest.h>

#include "cripto/encoding.h"
#include "mls/memoria.h"
#include "processo_server.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/pacchetti.h"
#include "sincronizzazione/manutenzione.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

class GuastiE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    HttpGuasto rete;

    std::unique_ptr<Telefono> registra(const std::string& numero, trasporto::Http* http = nullptr) {
        return std::make_unique<Telefono>(server.url(), server.file_sms(), numero, http);
    }
    std::int64_t pacchetti_sul_server(const Telefono& t) const {
        return trasporto::Server(trasporto::http_di_sistema(), server.url(), t.token).leggi("/v1/io").at("keyPackage").as_int64();
    }
    mls::Gruppo gruppo_di(Telefono& t, const cripto::Bytes& gid) {
        std::optional<mls::Gruppo> g;
        t.con_sessione([&](Sessione& s) { g = mls::carica_gruppo(s.mls(), gid); });
        return *g;
    }
    void passo(Telefono& t) {
        t.con_sessione([](Sessione& s) { manutenzione::passo(s); });
    }
};

// Both ends read each other's next message in the group.
void si_leggono(mls::Gruppo& a, mls::Gruppo& b) {
    EXPECT_EQ(b.elabora(a.cifra(cripto::to_bytes("da a")), std::time(nullptr)).dati, cripto::to_bytes("da a"));
    EXPECT_EQ(a.elabora(b.cifra(cripto::to_bytes("da b")), std::time(nullptr)).dati, cripto::to_bytes("da b"));
}

TEST_F(GuastiE2e, UnCommitAccettatoSenzaRispostaSiRisolveDopoIlRiavvio) {
    auto a = registra("+393330000201", &rete);
    auto b = registra("+393330000202");
    auto c = registra("+393330000203");
    cripto::Bytes gid;
    a->con_sessione([&](Sessione& s) { gid = gruppi_mls::crea(s, 'G', {b->id}).group_id(); });
    const auto welcome_b = welcome_in_coda(server.url(), b->token);
    std::optional<mls::Gruppo> gruppo_b;
    b->con_sessione([&](Sessione& s) { gruppo_b = gruppi_mls::entra(s, welcome_b.at(0)); });

    // The server takes A's commit adding C; its answer never arrives.
    rete.perdi_risposta(post_a("/v1/invia", R"("commit":true)"));
    auto perso = a->con_sessione([&](Sessione& s) {
        auto g = *gruppi_mls::carica(s, gid);
        gruppi_mls::commit(s, g, {a->id, b->id}, {pacchetti::di_account(s, c->id, true)[0].kp}, {}, {c->id});
    });
    EXPECT_EQ(perso.at("stato").as_int64(), 0) << perso;
    EXPECT_TRUE(welcome_in_coda(server.url(), c->token).empty());

    // After a restart the next pass posts it again: the server says it has it, A merges it
    // and sends the Welcome.
    a->riapri();
    passo(*a);
    auto gruppo_a = gruppo_di(*a, gid);
    EXPECT_FALSE(gruppo_a.in_sospeso());
    applica_commit_in_coda(server.url(), b->token, *gruppo_b);
    EXPECT_EQ(gruppo_a.epoca(), gruppo_b->epoca());
    si_leggono(gruppo_a, *gruppo_b);

    std::optional<mls::Gruppo> gruppo_c;
    const auto welcome_c = welcome_in_coda(server.url(), c->token);
    ASSERT_EQ(welcome_c.size(), 1u);
    c->con_sessione([&](Sessione& s) { gruppo_c = gruppi_mls::entra(s, welcome_c[0]); });
    ASSERT_TRUE(gruppo_c);
    EXPECT_EQ(gruppo_c->epoca(), gruppo_a.epoca());
    a->con_sessione([](Sessione& s) { EXPECT_TRUE(s.stato().invii_gruppo.empty()); });
}

TEST_F(GuastiE2e, UnWelcomeNonPartitoRiparteAlPassoSuccessivo) {
    auto a = registra("+393330000211", &rete);
    auto b = registra("+393330000212");
    rete.rete_giu(post_a("/v1/invia"));
    cripto::Bytes gid;
    a->con_sessione([&](Sessione& s) { gid = gruppi_mls::crea(s, 'D', {b->id}).group_id(); });
    EXPECT_TRUE(welcome_in_coda(server.url(), b->token).empty());
    passo(*a);  // still down: kept
    rete.ripristina();
    passo(*a);
    const auto welcome = welcome_in_coda(server.url(), b->token);
    ASSERT_EQ(welcome.size(), 1u);
    std::optional<mls::Gruppo> gruppo_b;
    b->con_sessione([&](Sessione& s) { gruppo_b = gruppi_mls::entra(s, welcome[0]); });
    ASSERT_TRUE(gruppo_b);
    auto gruppo_a = gruppo_di(*a, gid);
    si_leggono(gruppo_a, *gruppo_b);
}

TEST_F(GuastiE2e, IPacchettiSvuotatiOInScadenzaSonoRinnovatiAlPasso) {
    auto a = registra("+393330000221");
    auto b = registra("+393330000222");
    auto c = registra("+393330000223");
    const trasporto::Server da_b(trasporto::http_di_sistema(), server.url(), b->token);
    const trasporto::Server da_c(trasporto::http_di_sistema(), server.url(), c->token);
    for (int i = 0; i < 15; ++i) {
        trasporto::Server(da_b).leggi("/v1/keypackages/" + a->id + "?tutti=1");
        trasporto::Server(da_c).leggi("/v1/keypackages/" + a->id + "?tutti=1");
    }
    EXPECT_EQ(pacchetti_sul_server(*a), 0);
    passo(*a);
    EXPECT_EQ(pacchetti_sul_server(*a), 30);
    // Within the hour the check does not run again.
    trasporto::Server(da_b).leggi("/v1/keypackages/" + a->id + "?tutti=1");
    passo(*a);
    EXPECT_EQ(pacchetti_sul_server(*a), 29);

    // The oldest batch ends in a day: the next check replaces the whole pool.
    std::int64_t fine = 0;
    a->con_sessione([&](Sessione& s) {
        s.stato().rinnovi["pacchetti"].first = static_cast<std::int64_t>(std::time(nullptr)) + 86400;
        s.stato().rinnovi.erase("pacchetti_controllo");
    });
    passo(*a);
    EXPECT_EQ(pacchetti_sul_server(*a), 30);
    a->con_sessione([&](Sessione& s) { fine = s.stato().rinnovi.at("pacchetti").first; });
    EXPECT_GT(fine, static_cast<std::int64_t>(std::time(nullptr)) + 80 * 86400);
}

}  // namespace

namespace {

std::vector<std::string> testi_arrivati(Telefono& t) {
    std::vector<std::string> out;
    for (const auto& p : passo(t).payload)
        if (const auto* testo = p.if_contains("testo")) out.emplace_back(testo->as_string());
    return out;
}

}  // namespace

// Every start moves the sending keys on; six starts without writing once put a device's
// next message out of the receiver's reach. A send whose files were never kept is not
// repeated with the same key after the restart.
TEST_F(GuastiE2e, DopoSeiAvviiSenzaScrivereIlMessaggioArrivaEUnInvioNonTenutoNonSiRipete) {
    auto a = registra("+393330000101"), b = registra("+393330000102");
    ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
    passo(*b);
    for (int i = 0; i < 6; ++i) a->riapri();
    ok(chiama(*a->nucleo, "invia_testo", {b->id, "dopo sei avvii"}));
    EXPECT_EQ(testi_arrivati(*b), std::vector<std::string>{"dopo sei avvii"});

    // The process dies after posting and before its files are kept.
    const archivio::FileSet tenuti = a->file;
    ok(chiama(*a->nucleo, "invia_testo", {b->id, "mai tenuto"}));
    a->file = tenuti;
    a->riapri();
    ok(chiama(*a->nucleo, "invia_testo", {b->id, "dopo il riavvio"}));
    EXPECT_EQ(testi_arrivati(*b), (std::vector<std::string>{"mai tenuto", "dopo il riavvio"}));
}
