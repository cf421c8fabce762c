// Conversations between real cores over a real orvena-server: 1:1 chats, groups with
// admins and settings that every member enforces, invitation links, leaving, communities,
// channels and re-joining after a restore. Each device applies its queue the way a
// synchronisation pass does for conversations.
#include <gtest/gtest.h>

#include "gruppi/chat_gruppo.h"
#include "gruppi/gruppi.h"
#include "gruppi/impostazioni_gruppo.h"
#include "gruppi/passo_gruppi.h"
#include "gruppi/ricezione_gruppo.h"
#include "cripto/encoding.h"
#include "messaggi/archivio_chat.h"
#include "messaggi/busta.h"
#include "mls/memoria.h"
#include "processo_server.h"
#include "profilo_mls/gruppi_mls.h"
#include "telefono.h"
#include "trasporto/server.h"

namespace {

using conversazioni::ChatGruppo;

class ConversazioniE2e : public ::testing::Test {
protected:
    ProcessoServer server{OpzioniServer{.bit_prova = 4, .file_sms = true}};
    // Makes each phone number in a test different: the first is +393330000110, the second
    // +393330000111. Starting from 10 keeps the length the same for 90 phones.
    int numeri = 0;

    std::unique_ptr<Telefono> registra() {
        return std::make_unique<Telefono>(server.url(), server.file_sms(), "+3933300001" + std::to_string(10 + numeri++));
    }
    // A client with the phone's own token that bypasses its core, for requests the core would not
    // make and for looking at what the server holds.
    trasporto::Server http(const Telefono& t) const {
        return trasporto::Server(trasporto::http_di_sistema(), server.url(), t.token);
    }

    // Passes on every device until nobody has anything left to do.
    void fino_a_quiete(const std::vector<Telefono*>& tutti) {
        // Quiet is assumed after four rounds and not checked, so an exchange that needs more must
        // raise the number. Phones go in list order: what an earlier one sends can be read by a
        // later one in the same round, while an answer backwards waits for the next.
        for (int giro = 0; giro < 4; ++giro)
            for (auto* t : tutti) passo(*t);
    }

    // Returned as it is, errors included, so the caller can pass it to errore() or read its
    // fields.
    static json::value info(Telefono& t, const std::string& chat) {
        return comando(*t.nucleo, "gruppo_info", {{"chat", chat}});
    }
    // The chat's texts in the order the core gives them, with the lines about events among the
    // messages.
    static std::vector<std::string> testi(Telefono& t, const std::string& chat) {
        std::vector<std::string> out;
        // Kept in a variable because as_array() refers to data inside it; the loop would otherwise
        // walk over a destroyed temporary.
        auto v = chiama(*t.nucleo, "messaggi", {chat, false});
        for (const auto& m : v.at("messaggi").as_array()) out.emplace_back(m.at("testo").as_string());
        return out;
    }
    // Compares whole lines: part of a sentence does not count, so names and full stops must match.
    static bool contiene(const std::vector<std::string>& righe, const std::string& riga) {
        return std::find(righe.begin(), righe.end(), riga) != righe.end();
    }
    // The name a device shows for an account whose profile it has not received.
    static std::string nome(const Telefono& t) { return "Utente " + t.id.substr(0, 6); }
    static json::array lista(const std::vector<const Telefono*>& chi) {
        json::array out;
        for (const auto* t : chi) out.emplace_back(t->id);
        return out;
    }
    // The device's epoch of the chat's group; -1 when it no longer holds it.
    static std::int64_t epoca(Telefono& t, const std::string& chat) {
        // Stays -1 both when the chat is unknown and when the chat is there but its group is not.
        // MLS raises the epoch by one with each commit, so equal epochs on two phones show that
        // they have followed the same changes.
        std::int64_t out = -1;
        t.con_sessione([&](Sessione& s) {
            const auto* c = messaggi::trova_chat(s.stato(), chat);
            if (auto g = c ? messaggi::gruppo_della_chat(s, *c) : std::nullopt) out = static_cast<std::int64_t>(g->epoca());
        });
        return out;
    }
    // Returns the chat id: "g:" followed by the group id in hex. Some core functions want the hex
    // alone, hence the substr(2) in the tests below.
    static std::string crea(Telefono& a, const std::string& nome_gruppo, const std::vector<const Telefono*>& membri) {
        auto g = ok(chiama(*a.nucleo, "crea_gruppo", {nome_gruppo, json::serialize(lista(membri))}));
        return std::string(g.at("id").as_string());
    }
    // A payload sent in the chat's group past the sender's own checks, as a modified client would.
    static void forgia(Telefono& t, const std::string& chat, json::object payload) {
        t.con_sessione([&](Sessione& s) {
            auto g = messaggi::gruppo_della_chat(s, *messaggi::trova_chat(s.stato(), chat));
            // A failed ASSERT leaves the lambda and not the test, which goes on without the
            // message having been sent.
            ASSERT_TRUE(g);
            payload["ts"] = 1;
            auto m = g->cifra(cripto::as_bytes(json::serialize(payload)), s.nucleo().casuale());
            // Encrypting uses up a message key, so the group is saved before anything is sent. If
            // the request then fails a key is wasted, whereas with the old state still stored the
            // next message would use the same key again.
            mls::salva_gruppo(s.mls(), *g);
            s.salva();
            json::array a;
            // Addresses the message to the accounts in the sender's own copy of the group, so a
            // sender that is behind reaches the members it knows of.
            for (const auto& x : gruppi_mls::account_dei_membri(*g)) a.emplace_back(x);
            s.server_api().chiama("/v1/invia", json::object{{"a", a}, {"dati", cripto::to_base64(mls::codifica(m))}});
        });
    }
};

TEST_F(ConversazioniE2e, ChatDirettaNeiDueSensi) {
    auto a = registra(), b = registra();
    auto chat = ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
    // In a chat of two the id is the other account's, so the same conversation is b->id on A and
    // a->id on B.
    EXPECT_EQ(chat.at("id"), json::value(b->id));
    EXPECT_EQ(chat.at("nome"), "Bruno");
    passo(*b);
    // B has the chat, named after A until a profile arrives, and opening it finds it.
    auto di_b = ok(chiama(*b->nucleo, "apri_chat", {a->id, "Ada"}));
    // The name passed in does not replace the one of a chat that already exists, so "Ada" has no
    // effect.
    EXPECT_EQ(di_b.at("nome"), json::value(nome(*a)));
    ok(chiama(*b->nucleo, "imposta_timer", {a->id, 3600}));
    passo(*a);
    // In A's lines B is named as A named the chat.
    EXPECT_TRUE(contiene(testi(*a, b->id), "Bruno ha attivato i messaggi a tempo: 1 ora."));
    // Both phones must be in the same group state before the test breaks it below.
    EXPECT_EQ(epoca(*a, b->id), epoca(*b, a->id));
    EXPECT_EQ(errore(info(*a, b->id)), "Non è un gruppo");
    // An id in the form of a group's cannot be opened as a contact.
    EXPECT_EQ(errore(chiama(*a->nucleo, "apri_chat", {"g:" + std::string(34, '4'), "x"})),
              "Il contatto non è raggiungibile in questo momento.");

    // B's group is gone (as after a restore): B's next send rebuilds the chat's group and
    // tells A, who moves to it.
    b->con_sessione([&](Sessione& s) {
        auto g = messaggi::gruppo_della_chat(s, *messaggi::trova_chat(s.stato(), a->id));
        // Deletes the MLS group alone. The chat stays in B's list, so B can still write in it and
        // finds out at that moment that the group is missing.
        mls::cancella_gruppo(s.mls(), g->group_id());
    });
    ok(chiama(*b->nucleo, "imposta_timer", {a->id, 0}));
    // One pass must be enough for A to enter the new group and read the message sent in it.
    passo(*a);
    const auto righe = testi(*a, b->id);
    EXPECT_TRUE(contiene(righe, "Bruno ha ripristinato le chat da un backup su un nuovo telefono."));
    EXPECT_TRUE(contiene(righe, "Bruno ha disattivato i messaggi a tempo."));
    EXPECT_EQ(epoca(*a, b->id), epoca(*b, a->id));
    // The opposite direction: B can read this only if A now writes in the rebuilt group and not in
    // the old one.
    ok(chiama(*a->nucleo, "imposta_timer", {b->id, 60}));
    passo(*b);
    EXPECT_TRUE(contiene(testi(*b, a->id), nome(*a) + " ha attivato i messaggi a tempo: 1 minuti."));
}

TEST_F(ConversazioniE2e, GruppoDiQuattroConAdminImpostazioniEFalsi) {
    auto a = registra(), b = registra(), c = registra(), d = registra();
    std::vector<Telefono*> tutti{a.get(), b.get(), c.get(), d.get()};
    const std::string id = crea(*a, "Gita", {b.get(), c.get(), d.get()});
    fino_a_quiete(tutti);
    // Everyone shows the name, not just the phone that chose it.
    for (auto* t : tutti) EXPECT_EQ(chiama(*t->nucleo, "messaggi", {id, false}).at("nome"), "Gita");
    EXPECT_TRUE(contiene(testi(*a, id), "Hai creato il gruppo. I messaggi sono cifrati end-to-end per tutti i membri."));

    // Only admins hand out admin rights; the founder is the admin at first.
    EXPECT_EQ(errore(comando(*c->nucleo, "gruppo_admin", {{"chat", id}, {"membro", c->id}, {"admin", true}})),
              "Solo gli amministratori del gruppo possono farlo.");
    ok(comando(*a->nucleo, "gruppo_admin", {{"chat", id}, {"membro", b->id}, {"admin", true}}));
    fino_a_quiete(tutti);
    // The order counts when JSON arrays are compared: the founder comes first and the promoted
    // admin after.
    const json::array admin{a->id, b->id};
    for (auto* t : tutti) EXPECT_EQ(info(*t, id).at("admin"), admin);
    // The same event is worded by point of view: C merely sees it, B is the one promoted, and A,
    // who did it, reads "ora è" in place of "è ora". The three strings are not interchangeable.
    EXPECT_TRUE(contiene(testi(*c, id), nome(*b) + " è ora amministratore."));
    EXPECT_TRUE(contiene(testi(*b, id), "Sei ora amministratore."));
    EXPECT_TRUE(contiene(testi(*a, id), nome(*b) + " ora è amministratore."));

    ok(comando(*b->nucleo, "gruppo_imposta", {{"chat", id}, {"soloAdminScrivono", true}, {"lento", 90}}));
    fino_a_quiete(tutti);
    for (auto* t : tutti) EXPECT_EQ(info(*t, id).at("soloAdminScrivono"), true);
    EXPECT_TRUE(contiene(testi(*c, id), nome(*b) + " ha impostato: solo gli amministratori possono scrivere."));
    // The line gives whole minutes: 90 seconds read as 1 minute.
    EXPECT_TRUE(contiene(testi(*d, id), nome(*b) + " ha attivato la modalità lenta: un messaggio ogni 1 minuto."));
    c->con_sessione([&](Sessione& s) {
        // C's own core refuses before sending. The forged messages below cover what the other
        // members do when that check is skipped.
        EXPECT_THROW(messaggi::invia_payload(s, id, json::object{{"t", "testo"}, {"id", "00112233aabbccdd"}, {"testo", "ciao"}}),
                     ErroreChiamata);
    });

    // Both admins change the settings at once, with the same version: every device keeps
    // the change of the admin with the lower account id.
    ok(comando(*a->nucleo, "gruppo_imposta", {{"chat", id}, {"descrizione", "da A"}}));
    // B has not passed since A's change, so it starts from the same settings as A did. A pass in
    // between would make this an ordinary later change.
    ok(comando(*b->nucleo, "gruppo_imposta", {{"chat", id}, {"descrizione", "da B"}}));
    fino_a_quiete(tutti);
    // Account ids differ from run to run, so the winner is worked out here. Every device can make
    // the same comparison alone, and so they agree without another exchange.
    const std::string vince = a->id < b->id ? "da A" : "da B";
    for (auto* t : tutti) EXPECT_EQ(info(*t, id).at("descrizione"), json::value(vince));

    // A non-admin's forged settings change nothing anywhere.
    json::object falso;
    // Starts from settings the core itself builds, so that the forged ones are well formed and can
    // be refused only for who sent them.
    c->con_sessione([&](Sessione& s) { falso = conversazioni::payload_info(*messaggi::trova_chat(s.stato(), id), 99); });
    falso["admin"] = json::array{c->id};
    falso["soloAdminScrivono"] = false;
    forgia(*c, id, falso);
    fino_a_quiete(tutti);
    for (auto* t : tutti) {
        EXPECT_EQ(info(*t, id).at("admin"), admin);
        EXPECT_EQ(info(*t, id).at("soloAdminScrivono"), true);
    }

    // A non-admin's forged removal is applied by MLS, then undone by the first admin.
    c->con_sessione([&](Sessione& s) {
        auto g = conversazioni::apri_chat_gruppo(s, id, "chat non trovata", true);
        // Called below the commands that check for admin rights, so the commit really goes out
        // although C is not an admin.
        EXPECT_TRUE(conversazioni::togli_account(s, g, {d->id}));
    });
    fino_a_quiete(tutti);
    // The removal and the return each move the epoch, so the test compares the phones with each
    // other and not with a fixed number.
    const auto fine = epoca(*a, id);
    for (auto* t : tutti) EXPECT_EQ(epoca(*t, id), fine);
    EXPECT_EQ(chiama(*a->nucleo, "membri", {id}).at("membri").as_array().size(), 4u);
    EXPECT_EQ(info(*d, id).at("admin"), admin);  // the settings came back with it
    // On the other phones the return reads like any other entry.
    EXPECT_TRUE(contiene(testi(*b, id), nome(*d) + " è entrato nel gruppo."));
}

TEST_F(ConversazioniE2e, PrivacyInvitiERichiesteConApprovazione) {
    auto a = registra(), b = registra(), e = registra(), f = registra(), g = registra();
    // E tells the server that nobody may add it to groups, which is why A's request below ends in
    // an invitation.
    ok(http(*e).chiama("/v1/privacy/gruppi", json::object{{"regola", "nessuno"}, {"ammessi", json::array{}}}));
    auto creato = ok(chiama(*a->nucleo, "crea_gruppo", {"Festa", json::serialize(lista({b.get(), e.get()}))}));
    const std::string id(creato.at("id").as_string());
    // E counts as invited, not as a failure: "non_aggiunti" stays empty.
    EXPECT_EQ(creato.at("invitati"), json::array{e->id});
    EXPECT_EQ(creato.at("non_aggiunti"), json::array{});

    // E got the link privately and asks to come in; without approval the admin adds E at once.
    std::string link;
    // The link is in the payloads returned by this very pass, so it is picked up here. From "Ti
    // invito nel gruppo «Festa»: LINK" the text after the first ": " is LINK; a group name
    // containing ": " would cut it in the wrong place.
    for (const auto& p : passo(*e).payload)
        if (std::string t(p.at("testo").as_string()); t.starts_with("Ti invito nel gruppo «Festa»: ")) link = t.substr(t.find(": ") + 2);
    ASSERT_FALSE(link.empty());
    // A link to another host is refused even though it has the same shape.
    EXPECT_EQ(errore(comando(*e->nucleo, "invito_entra", {{"link", "https://altrove/g/x#y"}})), "Link d'invito non valido");
    // Entering by link is a request even without approval: E stays waiting until an admin's phone
    // adds it, which happens in the rounds below.
    EXPECT_EQ(ok(comando(*e->nucleo, "invito_entra", {{"link", link}})).at("inAttesa"), true);
    fino_a_quiete({a.get(), b.get(), e.get()});
    EXPECT_TRUE(contiene(testi(*a, id), nome(*e) + " è entrato con il link d'invito."));
    EXPECT_EQ(epoca(*e, id), epoca(*a, id));

    // With approval: F waits for the admin; a request with a forged proof goes nowhere.
    ok(comando(*a->nucleo, "gruppo_imposta", {{"chat", id}, {"approvazione", true}}));
    // The link from before still works after approval is switched on, so F can ask with the one E
    // received.
    ok(comando(*f->nucleo, "invito_entra", {{"link", link}}));
    const std::string invito = link.substr(link.find("/g/") + 3, 32);
    // G takes the invitation's id from the link but makes up the proof. The server accepts the
    // request; A's phone is what discards it, as the single notification below shows.
    ok(http(*g).chiama("/v1/gruppi/richieste", json::object{{"invito", invito}, {"prova", std::string(64, '0')}}));
    // The notifications belong to this one pass, so they are kept from it: one for F and none for
    // G.
    auto notifiche = passo(*a).notifiche;
    ASSERT_EQ(notifiche.size(), 1u);
    EXPECT_EQ(notifiche[0].at("testo"), json::value(nome(*f) + " chiede di entrare nel gruppo"));
    EXPECT_EQ(notifiche[0].at("chi"), json::value(f->id));
    const auto richieste = info(*a, id).at("richieste").as_array();
    ASSERT_EQ(richieste.size(), 1u);
    EXPECT_EQ(richieste[0].at("account"), json::value(f->id));
    // A's pass has cleared both requests from the server. F's now waits in A's own state, where
    // the decision will look for it.
    EXPECT_TRUE(http(*a).leggi("/v1/gruppi/richieste").at("richieste").as_array().empty());
    // Being listed among the requests gives F no access to the group yet.
    EXPECT_EQ(epoca(*f, id), -1);

    ok(comando(*a->nucleo, "richiesta_decidi", {{"chat", id}, {"account", f->id}, {"ok", true}}));
    fino_a_quiete({a.get(), b.get(), e.get(), f.get()});
    // Compared with B, who took no part in the decision, to show that the commit adding F reached
    // the others too.
    EXPECT_EQ(epoca(*f, id), epoca(*b, id));
    EXPECT_EQ(epoca(*g, id), -1);
    EXPECT_TRUE(info(*a, id).at("richieste").as_array().empty());
}

TEST_F(ConversazioniE2e, UnSoloCommitTogliChiEsce) {
    auto a = registra(), b = registra(), c = registra();
    const std::string id = crea(*a, "Tre", {b.get(), c.get()});
    fino_a_quiete({a.get(), b.get(), c.get()});
    // C's phone closes the chat at once, but in MLS a member cannot remove itself with its own
    // commit: one of the others has to do it.
    ok(chiama(*c->nucleo, "esci_gruppo", {id}));
    EXPECT_TRUE(contiene(testi(*c, id), "Sei uscito dal gruppo."));
    // The chat stays readable on C's phone, but changes are refused.
    EXPECT_EQ(errore(comando(*c->nucleo, "gruppo_imposta", {{"chat", id}, {"descrizione", "x"}})),
              "Non fai più parte di questa chat");

    // B is not the first of the others: its pass leaves the removal to A.
    const auto prima = epoca(*a, id);
    passo(*b);
    // B already shows that C has left, yet its epoch has not moved: the line and the actual
    // removal are separate steps.
    EXPECT_EQ(epoca(*b, id), prima);
    EXPECT_TRUE(contiene(testi(*b, id), nome(*c) + " è uscito dal gruppo."));
    // This pass must leave the removal undone: the race below needs A and B both at the old epoch.
    passo(*a, false);
    // Both racing anyway: the server takes one commit.
    int riusciti = 0;
    for (auto* t : {a.get(), b.get()})
        t->con_sessione([&](Sessione& s) {
            auto g = conversazioni::apri_chat_gruppo(s, id, "chat non trovata", true);
            try {
                // The phones go one after the other, but B does not pass in between, so its commit
                // starts from the epoch A has just left behind and the server answers 409. Success
                // is counted as the absence of an exception.
                conversazioni::togli_account(s, g, {c->id});
                ++riusciti;
            } catch (const ErroreChiamata& e) {
                EXPECT_EQ(e.stato(), 409);
            }
        });
    EXPECT_EQ(riusciti, 1);
    fino_a_quiete({a.get(), b.get()});
    // Exactly one step more than before: the losing commit must leave no trace on either phone.
    EXPECT_EQ(epoca(*a, id), prima + 1);
    EXPECT_EQ(epoca(*b, id), prima + 1);
    EXPECT_EQ(chiama(*b->nucleo, "membri", {id}).at("membri").as_array().size(), 2u);
}

TEST_F(ConversazioniE2e, CommunityConDueGruppiECanaleConIscritto) {
    auto a = registra(), b = registra(), s = registra();
    const std::string uno = crea(*a, "Uno", {b.get()}), due = crea(*a, "Due", {b.get()});
    // A group the creator does not administer stops the call before any community exists.
    const auto prima = chiama(*a->nucleo, "elenco_chat", {}).at("chat").as_array().size();
    // One of the two groups is valid on purpose of the check: a single bad one must stop the whole
    // call.
    EXPECT_EQ(errore(comando(*a->nucleo, "community_crea", {{"nome", "Doppia"}, {"membri", lista({b.get()})}, {"gruppi", json::array{uno, "g:00"}}})),
              "Gruppo non trovato");
    // The number of chats is unchanged, so no half-made community is left on A's phone.
    EXPECT_EQ(chiama(*a->nucleo, "elenco_chat", {}).at("chat").as_array().size(), prima);
    auto community = ok(comando(*a->nucleo, "community_crea",
                                {{"nome", "Quartiere"}, {"descrizione", "Vicini"}, {"membri", lista({b.get()})}, {"gruppi", json::array{uno, due}}}));
    const std::string cid(community.at("id").as_string());
    EXPECT_EQ(community.at("nonCollegati"), json::array{});
    fino_a_quiete({a.get(), b.get()});
    // The "community" field holds the bare id, so the "g:" in front is dropped before comparing.
    for (const auto& g : {uno, due}) EXPECT_EQ(info(*b, g).at("community"), json::value(cid.substr(2)));
    // The community's own chat carries its own id in that field, which tells it apart from the
    // groups linked to it.
    EXPECT_EQ(info(*b, cid).at("community"), json::value(cid.substr(2)));
    // Nobody asked for this setting: a new community starts with writing reserved to admins.
    EXPECT_EQ(info(*b, cid).at("soloAdminScrivono"), true);
    EXPECT_EQ(info(*b, cid).at("descrizione"), "Vicini");
    // "Uno" is a group inside the community but not a community itself, so nothing can be added to
    // it.
    EXPECT_EQ(errore(comando(*a->nucleo, "community_aggiungi", {{"community", uno}, {"gruppo", due}})), "community non trovata");
    EXPECT_EQ(errore(comando(*a->nucleo, "community_aggiungi", {{"community", cid}, {"gruppo", "g:00"}})), "Gruppo non trovato");

    // A name made of spaces counts as no name.
    EXPECT_EQ(errore(comando(*a->nucleo, "canale_crea", {{"nome", "  "}})), "Dai un nome al canale");
    auto canale = ok(comando(*a->nucleo, "canale_crea", {{"nome", "Notizie"}, {"descrizione", "Ogni giorno"}}));
    const std::string chid(canale.at("id").as_string());
    ok(comando(*s->nucleo, "invito_entra", {{"link", canale.at("link")}}));
    // A has to pass as well: S only asked to enter, and A's phone is what lets it in.
    fino_a_quiete({a.get(), s.get()});
    auto visto = info(*s, chid);
    EXPECT_EQ(visto.at("canale"), true);
    EXPECT_EQ(visto.at("sonoAdmin"), false);
    EXPECT_EQ(visto.at("descrizione"), "Ogni giorno");
    // The count is of subscribers: S is one, while A, the admin, is not included.
    EXPECT_EQ(info(*a, chid).at("iscritti"), 1);
}

TEST_F(ConversazioniE2e, RientroDopoIlBackupSoloPerChiNonFuTolto) {
    auto a = registra(), b = registra(), c = registra(), d = registra();
    std::vector<Telefono*> tutti{a.get(), b.get(), c.get(), d.get()};
    const std::string id = crea(*a, "Amici", {b.get(), c.get(), d.get()});
    ok(chiama(*c->nucleo, "apri_chat", {a->id, "Ada"}));
    ok(chiama(*d->nucleo, "apri_chat", {a->id, "Ada"}));
    fino_a_quiete(tutti);
    ok(chiama(*a->nucleo, "rimuovi_membro", {id, d->id}));
    fino_a_quiete(tutti);
    // D's phone drops the group once it learns of the removal, so D has nothing left to delete
    // before asking to return.
    EXPECT_EQ(epoca(*d, id), -1);

    // C lost the group (as after restoring a backup) and asks to come back; so does D,
    // whom an admin removed.
    const std::string gid = id.substr(2);
    c->con_sessione([&](Sessione& s) {
        // Takes away the MLS group but not the chat, as a backup would: the conversation is there
        // and the keys are not.
        mls::cancella_gruppo(s.mls(), cripto::from_hex(gid));
        conversazioni::chiedi_rientro(s, {gid});
    });
    // The line appears at once on C's phone, before any other member has seen the request.
    EXPECT_TRUE(contiene(testi(*c, id), "Chat ripristinata dal backup. Ho chiesto agli altri membri di riaggiungerti: torni a "
                                        "scrivere appena uno di loro apre Orvena Chat."));
    // D makes the same request as C, so the different outcome comes from the members who answer
    // it.
    d->con_sessione([&](Sessione& s) { conversazioni::chiedi_rientro(s, {gid}); });
    fino_a_quiete(tutti);
    const auto fine = epoca(*a, id);
    EXPECT_EQ(epoca(*b, id), fine);
    EXPECT_EQ(epoca(*c, id), fine);
    // Still out after four rounds: the others remember that D was removed by an admin.
    EXPECT_EQ(epoca(*d, id), -1);
    EXPECT_TRUE(contiene(testi(*b, id), nome(*c) + " è rientrato nel gruppo dopo aver ripristinato il backup."));
    // C has one leaf again: the old ones went in the same commit.
    std::size_t foglie_c = 0;
    a->con_sessione([&](Sessione& s) {
        auto g = conversazioni::apri_chat_gruppo(s, id, "chat non trovata", true);
        // membro is dereferenced, so C must be back in the group by now. Without cleaning up there
        // would be two leaves here, the one whose keys were lost and the new one.
        foglie_c = conversazioni::membro(g.ordine, c->id)->foglie.size();
    });
    EXPECT_EQ(foglie_c, 1u);
}

TEST_F(ConversazioniE2e, ArgomentiEFotoDelGruppo) {
    auto a = registra(), b = registra();
    const std::string id = crea(*a, "Club", {b.get()});
    fino_a_quiete({a.get(), b.get()});

    struct Caso {
        const char* comando;
        json::object dati;
        const char* errore;
    };
    // Each case is refused before anything changes, so they can share one group. The first depends
    // on A not having opened a chat with B yet; once it is open, the same call below gets a
    // different error.
    const Caso casi[] = {
        {"argomenti_attiva", {{"chat", b->id}, {"si", true}}, "Chat non trovata"},
        {"argomenti_attiva", {{"chat", id}}, "Indica se attivare gli argomenti."},
        {"argomento_nuovo", {{"chat", id}, {"nome", "   "}}, "Dai un nome all'argomento."},
        {"argomento_modifica", {{"chat", id}, {"id", "0011223344556677"}, {"nome", "x"}}, "Argomento non trovato."},
        {"argomento_elimina", {{"chat", id}, {"id", "0011223344556677"}}, "Argomento non trovato."},
    };
    for (const auto& c : casi) EXPECT_EQ(errore(comando(*a->nucleo, c.comando, c.dati)), c.errore) << c.comando;
    ok(chiama(*a->nucleo, "apri_chat", {b->id, "Bruno"}));
    EXPECT_EQ(errore(comando(*a->nucleo, "argomenti_attiva", {{"chat", b->id}, {"si", true}})),
              "Gli argomenti sono disponibili solo nei gruppi.");
    // Only admins change topics: B is not one.
    EXPECT_EQ(errore(comando(*b->nucleo, "argomento_nuovo", {{"chat", id}, {"nome", "Gite"}})),
              "Solo gli amministratori del gruppo possono farlo.");

    ok(comando(*a->nucleo, "argomenti_attiva", {{"chat", id}, {"si", true}}));
    // The name is 70 characters long and is cut, not refused: B reads 64 of them below.
    const auto nuovo = ok(comando(*a->nucleo, "argomento_nuovo", {{"chat", id}, {"nome", std::string(70, 'g')}, {"emoji", "⛰️"}}));
    const std::string arg(nuovo.at("id").as_string());
    // The change names only the field to alter; the name set before must survive it, as B's copy
    // shows.
    ok(comando(*a->nucleo, "argomento_modifica", {{"chat", id}, {"id", arg}, {"chiuso", true}}));
    fino_a_quiete({a.get(), b.get()});
    auto visto = info(*b, id);
    EXPECT_EQ(visto.at("argomentiAttivi"), true);
    ASSERT_EQ(visto.at("argomenti").as_array().size(), 1u);
    EXPECT_EQ(visto.at("argomenti").at(0).at("nome"), json::value(std::string(64, 'g')));
    EXPECT_EQ(visto.at("argomenti").at(0).at("chiuso"), true);
    // In a closed topic only admins write.
    b->con_sessione([&](Sessione& s) {
        // A try block and not EXPECT_THROW, because the text of the error matters: it must speak
        // of the closed topic, not of the group as a whole.
        try {
            messaggi::invia_payload(s, id, json::object{{"t", "testo"}, {"id", "00112233aabbccdd"}, {"testo", "ciao"}, {"arg", arg}});
            ADD_FAILURE() << "sent";
        } catch (const ErroreChiamata& e) {
            EXPECT_STREQ(e.what(), "In questo argomento chiuso possono scrivere solo gli amministratori.");
        }
    });

    // The picture: a JPEG encrypted on the server, fetched and checked by the members.
    const cripto::Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 0xFF, 0xD9};
    // Two ways to be wrong: text that is not base64, and good base64 whose bytes are not a JPEG.
    EXPECT_EQ(errore(chiama(*a->nucleo, "imposta_foto_gruppo", {id, "%%%"})), "foto non valida");
    EXPECT_EQ(errore(chiama(*a->nucleo, "imposta_foto_gruppo", {id, cripto::to_base64(cripto::Bytes{1, 2, 3})})), "foto non valida");
    ok(chiama(*a->nucleo, "imposta_foto_gruppo", {id, cripto::to_base64(jpeg)}));
    EXPECT_TRUE(contiene(testi(*a, id), "Hai cambiato la foto del gruppo."));
    // One pass covers both the message and the download, since the file is read from B's storage
    // right after.
    passo(*b);
    EXPECT_TRUE(contiene(testi(*b, id), nome(*a) + " ha cambiato la foto del gruppo."));
    // The stored bytes must equal the original, so the picture survived encryption, upload and
    // decryption. The file name includes the whole chat id, "g:" and all.
    b->con_sessione([&](Sessione& s) { EXPECT_EQ(*s.file().read("allegati/foto-" + id), jpeg); });

    // With the info reserved to admins, B's picture is refused; a forged one is dropped.
    ok(comando(*a->nucleo, "gruppo_imposta", {{"chat", id}, {"soloAdminInfo", true}}));
    // B has to learn the new setting first, or its own core would have no reason to refuse.
    passo(*b);
    EXPECT_EQ(errore(chiama(*b->nucleo, "imposta_foto_gruppo", {id, ""})), "Solo l'admin può cambiare la foto del gruppo");
    // Goes around the refusal just seen and asks for the picture to be taken away.
    forgia(*b, id, json::object{{"t", "foto_gruppo"}, {"foto", nullptr}});
    passo(*a);
    // The picture is still on A's phone, so the receiver checked the sender's role as well.
    a->con_sessione([&](Sessione& s) { EXPECT_TRUE(s.file().read("allegati/foto-" + id)); });
}

TEST_F(ConversazioniE2e, ChiArrivaRiceveNomeTimerEImpostazioniDaChiLoAggiunge) {
    auto a = registra(), b = registra(), c = registra();
    const std::string id = crea(*a, "Vela", {b.get()});
    passo(*b);
    // The founding members get the name as it is: no change to announce.
    EXPECT_FALSE(contiene(testi(*b, id), nome(*a) + " ha cambiato il nome del gruppo in «Vela»."));
    ok(chiama(*a->nucleo, "imposta_timer", {id, 3600}));
    // The two settings pull apart what a plain member may do: B can add people but cannot change
    // the group's details.
    ok(comando(*a->nucleo, "gruppo_imposta", {{"chat", id}, {"membriAggiungono", true}, {"soloAdminInfo", true}}));
    passo(*b);
    // The timer is among the details reserved to admins, so B is stopped here even though it may
    // add members.
    EXPECT_EQ(errore(chiama(*b->nucleo, "imposta_timer", {id, 60})), "Solo gli amministratori del gruppo possono farlo.");

    // B is no admin but may add; C learns the name, timer and settings from B.
    ok(chiama(*b->nucleo, "aggiungi_membri", {id, json::serialize(lista({c.get()}))}));
    EXPECT_TRUE(contiene(testi(*b, id), "Hai aggiunto " + nome(*c) + "."));
    fino_a_quiete({a.get(), b.get(), c.get()});
    const auto visto = chiama(*c->nucleo, "messaggi", {id, false});
    EXPECT_EQ(visto.at("nome"), "Vela");
    // The timer was set before C existed in the group, so C can know it only because it is
    // repeated on entry.
    EXPECT_EQ(visto.at("timer"), 3600);
    EXPECT_EQ(info(*c, id).at("soloAdminInfo"), true);
    // Adding C does not make B an admin: the list is passed on as B holds it.
    EXPECT_EQ(info(*c, id).at("admin"), (json::array{a->id}));
    // The name reached C as information about the group and not as a rename, so no line credits B
    // with a change.
    EXPECT_FALSE(contiene(testi(*c, id), nome(*b) + " ha cambiato il nome del gruppo in «Vela»."));
    EXPECT_TRUE(contiene(testi(*a, id), nome(*c) + " è entrato nel gruppo."));

    // Once in, a "repeat" from a non-admin is a rename like any other: dropped by all.
    forgia(*b, id, json::object{{"t", "nome_chat"}, {"nome", "Pirati"}, {"ripetuto", true}, {"ultimo", true}});
    fino_a_quiete({a.get(), b.get(), c.get()});
    // C accepted name and settings from B while entering, but that exception does not last: the
    // same kind of message now needs an admin. B, the sender, is left out of the check.
    for (auto* t : {a.get(), c.get()}) EXPECT_EQ(chiama(*t->nucleo, "messaggi", {id, false}).at("nome"), "Vela");
}

}  // namespace
