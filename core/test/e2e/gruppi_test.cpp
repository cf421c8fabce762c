// Registration, key packages and groups between real cores over a real orvena-server.
#include <gtest/gtest.h>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "mls/memoria.h"
#include "processo_server.h"
#include "profilo_mls/gruppi_mls.h"
#include "profilo_mls/identita_mls.h"
#include "profilo_mls/pacchetti.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

class GruppiE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};

    std::unique_ptr<Telefono> registra(const std::string& numero) {
        return std::make_unique<Telefono>(server.url(), server.file_sms(), numero);
    }
    trasporto::Server http(const std::string& token) const {
        return trasporto::Server(trasporto::http_di_sistema(), server.url(), token);
    }
    std::int64_t pacchetti_sul_server(const Telefono& t) const {
        return http(t.token).leggi("/v1/io").at("keyPackage").as_int64();
    }
    // The first Welcome waiting in a device's queue.
    std::optional<mls::Welcome> welcome_in_coda(const std::string& token) const {
        auto tutti = ::welcome_in_coda(server.url(), token);
        if (tutti.empty()) return std::nullopt;
        return tutti.front();
    }
};

TEST_F(GruppiE2e, RegistrazionePubblicaTrentaPacchettiERifornisceSottoLaSoglia) {
    auto a = registra("+393330000001");
    auto b = registra("+393330000002");
    EXPECT_EQ(pacchetti_sul_server(*a), 30);

    // Someone takes 20 of them: 10 left is enough, nothing is uploaded.
    for (int i = 0; i < 20; ++i) http(b->token).leggi("/v1/keypackages/" + a->id + "?tutti=1");
    a->con_sessione([](Sessione& s) { pacchetti::rifornisci(s, false); });
    EXPECT_EQ(pacchetti_sul_server(*a), 10);
    // One more taken: 9 left, a batch of 30 follows.
    http(b->token).leggi("/v1/keypackages/" + a->id + "?tutti=1");
    a->con_sessione([](Sessione& s) { pacchetti::rifornisci(s, false); });
    EXPECT_EQ(pacchetti_sul_server(*a), 39);
}

TEST_F(GruppiE2e, UnaChatADueConIlWelcome) {
    auto a = registra("+393330000011");
    auto b = registra("+393330000012");
    std::optional<mls::Gruppo> di_a;
    a->con_sessione([&](Sessione& s) { di_a = gruppi_mls::crea(s, 'D', {b->id}); });
    ASSERT_TRUE(di_a);
    EXPECT_EQ(di_a->group_id()[0], 'D');
    EXPECT_EQ(di_a->membri().size(), 2u);

    auto welcome = welcome_in_coda(b->token);
    ASSERT_TRUE(welcome);
    std::optional<mls::Gruppo> di_b;
    b->con_sessione([&](Sessione& s) { di_b = gruppi_mls::entra(s, *welcome); });
    ASSERT_TRUE(di_b);
    EXPECT_EQ(di_b->group_id(), di_a->group_id());
    EXPECT_EQ(di_b->epoca(), di_a->epoca());
    EXPECT_EQ(di_b->esporta("prova", {}, 32), di_a->esporta("prova", {}, 32));
    // The key package used is gone from B's key store, the group is in it.
    b->con_sessione([&](Sessione& s) { EXPECT_TRUE(mls::carica_gruppo(s.mls(), di_a->group_id())); });

    auto messaggio = di_a->cifra(cripto::to_bytes("ciao"));
    auto elaborato = di_b->elabora(messaggio, 2000000000);
    EXPECT_EQ(elaborato.dati, cripto::to_bytes("ciao"));

    // A Welcome for another account's device opens nothing here.
    auto c = registra("+393330000013");
    c->con_sessione([&](Sessione& s) { EXPECT_FALSE(gruppi_mls::entra(s, *welcome)); });

    // C saw the group id go by and invites B, with one of B's key packages, into a group
    // of its own under that id: B refuses it, and keeps its group and the key package.
    std::optional<mls::Welcome> falso;
    c->con_sessione([&](Sessione& s) {
        auto kp_di_b = pacchetti::di_account(s, b->id, false);
        auto g = mls::Gruppo::crea(di_a->group_id(), identita::credenziale(s.stato()), identita::seme_firma(s.mls()),
                                   gruppi_mls::profilo());
        auto creato = g.crea_commit({kp_di_b[0].kp}, {}, s.nucleo().orologio().adesso_s());
        falso = std::get<mls::Welcome>(creato.welcome->corpo);
    });
    ASSERT_TRUE(falso);
    b->con_sessione([&](Sessione& s) {
        const auto prima = mls::carica_gruppo(s.mls(), di_a->group_id())->serializza();
        EXPECT_THROW(gruppi_mls::entra(s, *falso), mls::ErroreGruppo);
        EXPECT_EQ(mls::carica_gruppo(s.mls(), di_a->group_id())->serializza(), prima);
        EXPECT_TRUE(mls::leggi_key_package(s.mls(), falso->secrets[0].new_member));
    });
}

TEST_F(GruppiE2e, PacchettiConIdentitaSbagliataSonoScartati) {
    auto a = registra("+393330000021");
    auto b = registra("+393330000022");
    const auto seme = cripto::ed25519_generate().private_key;
    const auto chiave_mls = cripto::ed25519_from_seed(seme).public_key;
    auto kp_di = [&](const std::string& identita) {
        mls::Credential c;
        c.identity = cripto::to_bytes(identita);
        auto kp = mls::crea_key_package(c, seme, {0, 4000000000ull});
        return cripto::to_base64(mls::codifica(kp.kp));
    };

    // A linked device of A publishes a key package whose certificate names another device.
    auto collegato = server.crea_dispositivo(a->id);
    const auto conto = cripto::ed25519_generate();
    auto cert = cripto::ed25519_sign(conto.private_key,
                                     identita::messaggio_certificato(a->id, "ffffffffffffffff", chiave_mls));
    http(collegato.token).chiama("/v1/keypackages", json::object{{"lista", json::array{kp_di(
        a->id + "|" + collegato.dispositivo + "|" + cripto::to_hex(conto.public_key) + "|" + cripto::to_hex(cert))}}});
    // Another account holds only a one-field key package naming A.
    auto estraneo = server.crea_account();
    http(estraneo.token).chiama("/v1/keypackages", json::object{{"lista", json::array{kp_di(a->id)}}});

    b->con_sessione([&](Sessione& s) {
        auto di_a = pacchetti::di_account(s, a->id, false);
        ASSERT_EQ(di_a.size(), 1u);
        EXPECT_EQ(di_a[0].dispositivo, "-");
        try {
            pacchetti::di_account(s, estraneo.account, false);
            ADD_FAILURE() << "a key package of another account was taken";
        } catch (const ErroreChiamata& e) {
            EXPECT_EQ(e.stato(), 404);
            EXPECT_STREQ(e.what(), "Il contatto non è raggiungibile in questo momento.");
        }
    });
}

TEST_F(GruppiE2e, DueCommitNellaStessaEpocaUnoSoloVince) {
    auto a = registra("+393330000031");
    auto b = registra("+393330000032");
    auto c = registra("+393330000033");
    std::optional<mls::Gruppo> di_a, di_b;
    a->con_sessione([&](Sessione& s) { di_a = gruppi_mls::crea(s, 'G', {b->id}); });
    auto welcome = welcome_in_coda(b->token);
    ASSERT_TRUE(welcome);
    b->con_sessione([&](Sessione& s) { di_b = gruppi_mls::entra(s, *welcome); });
    ASSERT_TRUE(di_b);
    const auto epoca = di_b->epoca();
    const std::vector<std::string> membri{a->id, b->id};

    a->con_sessione([&](Sessione& s) {
        auto kp = pacchetti::di_account(s, c->id, true);
        gruppi_mls::commit(s, *di_a, membri, {kp[0].kp}, {}, {c->id});
    });
    EXPECT_EQ(di_a->epoca(), epoca + 1);

    auto esito = b->con_sessione([&](Sessione& s) {
        auto kp = pacchetti::di_account(s, c->id, true);
        gruppi_mls::commit(s, *di_b, membri, {kp[0].kp}, {}, {c->id});
    });
    EXPECT_EQ(esito.at("stato").as_int64(), 409);
    EXPECT_EQ(esito.at("errore").as_string(), "Il gruppo è cambiato nel frattempo: riprova tra un attimo.");
    EXPECT_EQ(di_b->epoca(), epoca);
    EXPECT_FALSE(di_b->in_sospeso());
    // What B keeps in its key store is the group as it was.
    b->con_sessione([&](Sessione& s) { EXPECT_EQ(mls::carica_gruppo(s.mls(), di_b->group_id())->epoca(), epoca); });
}

// The server knows the members from the Welcomes and commits: someone added by a Welcome
// may order the next commit, someone removed no longer may.
TEST_F(GruppiE2e, SoloIMembriOrdinanoICommit) {
    auto a = registra("+393330000041");
    auto b = registra("+393330000042");
    auto c = registra("+393330000043");
    std::optional<mls::Gruppo> di_a, di_b, di_c;
    a->con_sessione([&](Sessione& s) { di_a = gruppi_mls::crea(s, 'G', {b->id}); });
    b->con_sessione([&](Sessione& s) { di_b = gruppi_mls::entra(s, *welcome_in_coda(b->token)); });
    a->con_sessione([&](Sessione& s) {
        auto kp = pacchetti::di_account(s, c->id, true);
        gruppi_mls::commit(s, *di_a, {a->id, b->id}, {kp[0].kp}, {}, {c->id});
    });
    c->con_sessione([&](Sessione& s) { di_c = gruppi_mls::entra(s, *welcome_in_coda(c->token)); });
    ASSERT_TRUE(di_b && di_c);

    auto tolto = c->con_sessione([&](Sessione& s) {
        gruppi_mls::commit(s, *di_c, {a->id, b->id, c->id}, {}, gruppi_mls::foglie_di(*di_c, b->id, "-"), {});
    });
    EXPECT_EQ(tolto, json::parse(R"({"ok":true})"));
    EXPECT_EQ(di_c->membri().size(), 2u);

    auto escluso = b->con_sessione([&](Sessione& s) { gruppi_mls::commit(s, *di_b, {a->id, b->id}, {}, {}, {}); });
    EXPECT_EQ(escluso.at("stato").as_int64(), 403);
    EXPECT_FALSE(di_b->in_sospeso());
}

}  // namespace
