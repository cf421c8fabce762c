// Group behaviour: members added, removed and updating, messages in and out of order,
// late messages of kept epochs, storage after every step, concurrent commits.
#include <gtest/gtest.h>

#include <map>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "archivio/mls_store.h"
#include "mls/gruppo.h"
#include "mls/memoria.h"
#include "persona.h"

using namespace mls;

namespace {

// Every member's group, reloaded from its stored bytes after each step.
struct Rete {
    // Identities stay here after a removal, while gruppi holds current members only; concordano
    // relies on that when it counts.
    std::map<std::string, Persona> persone;
    std::map<std::string, Gruppo> gruppi;

    // Creates a Persona only for a new name, so later calls return the same object. Map nodes
    // don't move, so the reference survives later insertions.
    Persona& persona(const std::string& nome) { return persone.try_emplace(nome, nome).first->second; }

    void ricarica() {
        // State that serializza leaves out is lost here, so a field forgotten in the stored form
        // would show in the next step that needs it.
        for (auto& [nome, g] : gruppi) g = Gruppo::carica(g.serializza());
    }

    // `chi` commits; everyone else in the group processes it; new members join.
    void commit(const std::string& chi, const std::vector<std::string>& nuovi, const std::vector<std::string>& via) {
        std::vector<KeyPackage> kps;
        // crea_commit gets only the public packages. The private halves are held here because each
        // newcomer needs its own again at entra.
        std::map<std::string, KeyPackagePrivato> privati;
        for (const auto& n : nuovi) {
            privati.emplace(n, persona(n).key_package());
            kps.push_back(privati.at(n).kp);
        }
        std::vector<LeafIndex> rimozioni;
        // Read now, because the entry is erased further down. A name that has no group makes at()
        // throw.
        for (const auto& n : via) rimozioni.push_back(gruppi.at(n).indice());
        auto creato = gruppi.at(chi).crea_commit(kps, rimozioni, adesso);
        // The committer never processes its own message: it applies the pending commit, and the
        // loop below skips it.
        gruppi.at(chi).applica_in_sospeso();
        for (auto& [nome, g] : gruppi) {
            if (nome == chi) continue;
            auto esito = g.elabora(creato.commit, adesso);
            // A failed ASSERT returns from this helper only; the calling test goes on with groups
            // that are partly updated.
            ASSERT_EQ(esito.tipo, Elaborato::Tipo::commit);
            // Removed members are still in the map here: they process the commit too and must
            // learn from it that they are out.
            bool deve_uscire = std::find(via.begin(), via.end(), nome) != via.end();
            ASSERT_EQ(esito.rimosso, deve_uscire) << nome;
        }
        // The removed leave before concordano, which expects every group in the map to agree.
        // Newcomers enter only now, so they don't process the commit that added them.
        for (const auto& n : via) gruppi.erase(n);
        for (const auto& n : nuovi) {
            // Checked inside the loop, so a commit that adds nobody may come without a Welcome.
            // One Welcome serves all newcomers.
            ASSERT_TRUE(creato.welcome);
            gruppi.emplace(n, Gruppo::entra(std::get<Welcome>(creato.welcome->corpo), privati.at(n), persona(n).seme,
                                            adesso));
        }
        ricarica();
        concordano();
    }

    // Compares every group with the first in map order, so the map must not be empty. The tree
    // hash covers the public state; the exported secret shows that the key schedules agree as
    // well.
    void concordano() {
        const Gruppo& primo = gruppi.begin()->second;
        for (const auto& [nome, g] : gruppi) {
            EXPECT_EQ(g.epoca(), primo.epoca()) << nome;
            EXPECT_EQ(g.tree_hash(), primo.tree_hash()) << nome;
            EXPECT_EQ(g.esporta("prova", {}, 32), primo.esporta("prova", {}, 32)) << nome;
            EXPECT_EQ(g.membri().size(), gruppi.size()) << nome;
        }
    }

    // One ciphertext goes to all the others. The keys it uses up change the groups in memory only,
    // until the next ricarica.
    void tutti_leggono(const std::string& chi, const std::string& testo) {
        MLSMessage m = gruppi.at(chi).cifra(cripto::to_bytes(testo));
        for (auto& [nome, g] : gruppi) {
            if (nome == chi) continue;
            auto esito = g.elabora(m, adesso);
            EXPECT_EQ(esito.dati, cripto::to_bytes(testo)) << nome;
            EXPECT_EQ(esito.mittente, gruppi.at(chi).indice());
        }
    }
};

// The founder's group starts at epoch 0. The id is 34 hex digits, so 17 bytes, and is the same for
// every Rete.
Rete con_fondatore(const std::string& nome) {
    Rete r;
    r.gruppi.emplace(nome, Gruppo::crea(cripto::from_hex("44" + std::string(32, '7')), r.persona(nome).credenziale,
                                        r.persona(nome).seme));
    return r;
}

}  // namespace

TEST(MlsGruppo, TwoAndThreeMembersThroughAddsUpdatesAndRemoves) {
    Rete r = con_fondatore("ada");
    r.commit("ada", {"bruno"}, {});
    r.tutti_leggono("ada", "ciao bruno");
    r.tutti_leggono("bruno", "ciao ada");
    r.commit("bruno", {"carla"}, {});
    r.tutti_leggono("carla", "eccomi");
    r.commit("carla", {}, {});  // an update: a commit with only a path
    r.tutti_leggono("ada", "tutti e tre");
    r.commit("bruno", {}, {"ada"});
    r.tutti_leggono("carla", "senza ada");
    // Four commits, each raising the epoch by one from 0: Bruno added, Carla added, her update,
    // Ada removed.
    EXPECT_EQ(r.gruppi.at("bruno").epoca(), 4u);
}

TEST(MlsGruppo, TwentyMembers) {
    Rete r = con_fondatore("m0");
    std::vector<std::string> nuovi;
    for (int i = 1; i < 20; ++i) nuovi.push_back("m" + std::to_string(i));
    r.commit("m0", nuovi, {});
    r.commit("m7", {}, {"m3", "m12"});
    // Adds and a remove in one commit, from a member who joined by Welcome. 20 members less m3 and
    // m12 are 18; less m0 and plus two, 19.
    r.commit("m19", {"m20", "m21"}, {"m0"});
    r.commit("m20", {}, {});
    r.tutti_leggono("m5", "venti");
}

TEST(MlsGruppo, RemovedMemberCannotReadTheNextEpoch) {
    Rete r = con_fondatore("ada");
    r.commit("ada", {"bruno", "carla"}, {});
    // A copy, so that Carla can still be asked to read after her removal; Rete::commit would have
    // erased her group.
    Gruppo carla = r.gruppi.at("carla");
    auto creato = r.gruppi.at("ada").crea_commit({}, {carla.indice()}, adesso);
    r.gruppi.at("ada").applica_in_sospeso();
    EXPECT_TRUE(carla.elabora(creato.commit, adesso).rimosso);
    // Bruno has to reach the new epoch too, or he could not read the message Ada sends in it.
    r.gruppi.at("bruno").elabora(creato.commit, adesso);
    MLSMessage dopo = r.gruppi.at("ada").cifra(cripto::to_bytes("segreto"));
    EXPECT_THROW(carla.elabora(dopo, adesso), ErroreGruppo);
    EXPECT_EQ(r.gruppi.at("bruno").elabora(dopo, adesso).dati, cripto::to_bytes("segreto"));
}

TEST(MlsGruppo, OutOfOrderWithinTheToleranceOnly) {
    Rete r = con_fondatore("ada");
    r.commit("ada", {"bruno"}, {});
    std::vector<MLSMessage> inviati;
    // The epoch is new and Ada has sent nothing in it, so the index in this list is also the
    // generation of the key.
    for (int i = 0; i < 1020; ++i) inviati.push_back(r.gruppi.at("ada").cifra(cripto::to_bytes(std::to_string(i))));
    Gruppo& bruno = r.gruppi.at("bruno");
    // Reading 5 first skips 0 to 4. Those are five keys, just what is kept, so all of them can
    // still be read in any order.
    EXPECT_EQ(bruno.elabora(inviati[5], adesso).dati, cripto::to_bytes("5"));
    for (int i : {4, 0, 2, 1, 3}) EXPECT_EQ(bruno.elabora(inviati[i], adesso).dati, cripto::to_bytes(std::to_string(i)));
    EXPECT_THROW(bruno.elabora(inviati[3], adesso), std::exception);  // no replay
    // The next generation was 6, so this skips 6 to 11, six keys. Only the last five, 7 to 11, are
    // kept.
    EXPECT_EQ(bruno.elabora(inviati[12], adesso).dati, cripto::to_bytes("12"));
    EXPECT_THROW(bruno.elabora(inviati[6], adesso), std::exception);  // 6 keys back: beyond the 5 kept
    EXPECT_EQ(bruno.elabora(inviati[7], adesso).dati, cripto::to_bytes("7"));
    // The next expected generation is 13: 1014 is more than 1000 ahead, 1013 is not.
    EXPECT_THROW(bruno.elabora(inviati[1014], adesso), std::exception);
    EXPECT_EQ(bruno.elabora(inviati[1013], adesso).dati, cripto::to_bytes("1013"));
}

TEST(MlsGruppo, LateMessagesOfKeptEpochs) {
    Rete r = con_fondatore("ada");
    r.commit("ada", {"bruno"}, {});
    MLSMessage vecchio = r.gruppi.at("ada").cifra(cripto::to_bytes("epoca 1"));
    MLSMessage troppo_vecchio = r.gruppi.at("ada").cifra(cripto::to_bytes("epoca 1 bis"));
    // Five commits take the group from epoch 1 to 6. Each one reloads the groups, so the secrets
    // of epoch 1 reach Bruno through his stored bytes.
    for (int i = 0; i < 5; ++i) r.commit(i % 2 ? "ada" : "bruno", {}, {});
    EXPECT_EQ(r.gruppi.at("bruno").elabora(vecchio, adesso).dati, cripto::to_bytes("epoca 1"));
    // At epoch 6 the message was five epochs back and readable. This commit makes it six, and
    // epoch 1 is dropped.
    r.commit("ada", {}, {});
    // A message not read before, so the refusal comes from the dropped epoch and not from a key
    // already used.
    EXPECT_THROW(r.gruppi.at("bruno").elabora(troppo_vecchio, adesso), ErroreGruppo);
}

TEST(MlsGruppo, TwoCommitsOnOneEpochOneIsDiscarded) {
    Rete r = con_fondatore("ada");
    r.commit("ada", {"bruno", "carla"}, {});
    auto di_ada = r.gruppi.at("ada").crea_commit({}, {}, adesso);
    // Both commits start from epoch 1, as neither is applied yet. Dario never joins, so the group
    // stays at three.
    auto di_bruno = r.gruppi.at("bruno").crea_commit({r.persona("dario").key_package().kp}, {}, adesso);
    EXPECT_TRUE(r.gruppi.at("bruno").in_sospeso());
    // The server ordered Ada's first: Bruno discards his and takes hers.
    r.gruppi.at("ada").applica_in_sospeso();
    r.gruppi.at("bruno").scarta_in_sospeso();
    r.gruppi.at("bruno").elabora(di_ada.commit, adesso);
    r.gruppi.at("carla").elabora(di_ada.commit, adesso);
    EXPECT_THROW(r.gruppi.at("carla").elabora(di_bruno.commit, adesso), ErroreGruppo);  // stale epoch
    r.ricarica();
    r.concordano();
    r.tutti_leggono("bruno", "d'accordo");
}

TEST(MlsGruppo, RefusedMessagesChangeNothing) {
    Rete r = con_fondatore("ada");
    r.commit("ada", {"bruno"}, {});
    Bytes prima = r.gruppi.at("bruno").serializza();
    auto creato = r.gruppi.at("ada").crea_commit({}, {}, adesso);
    auto& m = std::get<PrivateMessage>(creato.commit.corpo);
    // A copy, because `m` refers into creato.commit, which has to stay intact for the last step.
    // One flipped bit is enough for the authenticated decryption to fail.
    PrivateMessage guasto = m;
    guasto.ciphertext[10] ^= 1;
    EXPECT_THROW(r.gruppi.at("bruno").elabora(MLSMessage{guasto}, adesso), std::exception);
    EXPECT_EQ(r.gruppi.at("bruno").serializza(), prima);
    // Without a Welcome an empty key package is sent. Either way it is a kind of message that a
    // group does not process.
    EXPECT_THROW(r.gruppi.at("bruno").elabora(creato.welcome ? *creato.welcome : MLSMessage{KeyPackage{}}, adesso),
                 ErroreGruppo);
    EXPECT_EQ(r.gruppi.at("bruno").serializza(), prima);
    // Also shows that the damaged copy, which had the same generation, did not use up the key.
    r.gruppi.at("bruno").elabora(creato.commit, adesso);  // the intact one still applies
    EXPECT_EQ(r.gruppi.at("bruno").epoca(), 2u);
}

TEST(MlsGruppo, KeptInTheArchiveKeyStore) {
    archivio::MlsKeyStore store;
    Persona ada("ada"), bruno("bruno");
    auto kp = bruno.key_package();
    salva_key_package(store, kp);
    Gruppo g = Gruppo::crea(cripto::from_hex("44" + std::string(32, '1')), ada.credenziale, ada.seme);
    auto creato = g.crea_commit({kp.kp}, {}, adesso);
    g.applica_in_sospeso();
    // Saved after the commit is applied, so the stored group is already in the epoch that Bruno
    // joins.
    salva_gruppo(store, g);

    // Through the archive's own file form, as a restart would.
    archivio::MlsKeyStore riaperto = archivio::MlsKeyStore::decode(store.encode());
    auto welcome = std::get<Welcome>(creato.welcome->corpo);
    // The Welcome names its reader by key package reference, and the store finds the private half
    // by it. There is one newcomer, so one entry.
    auto privato = leggi_key_package(riaperto, welcome.secrets[0].new_member);
    ASSERT_TRUE(privato);
    Gruppo b = Gruppo::entra(welcome, *privato, bruno.seme, adesso);
    cancella_key_package(riaperto, welcome.secrets[0].new_member);
    EXPECT_FALSE(leggi_key_package(riaperto, welcome.secrets[0].new_member));
    auto a = carica_gruppo(riaperto, g.group_id());
    ASSERT_TRUE(a);
    EXPECT_EQ(b.elabora(a->cifra(cripto::to_bytes("dal disco")), adesso).dati, cripto::to_bytes("dal disco"));
    // An unknown group id gives an empty result, not an exception.
    EXPECT_FALSE(carica_gruppo(riaperto, cripto::from_hex("00")));
}
