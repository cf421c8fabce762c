// The lines a received settings change makes, and invitation links read back.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "gruppi/inviti.h"
#include "gruppi/righe_gruppo.h"
#include "cripto/encoding.h"

namespace {

namespace json = boost::json;
using conversazioni::righe_impostazioni;

// The lines come from comparing the settings before and after. A setting that is absent counts as
// off, so going from true to an empty object gives the line for switching it off.
TEST(RigheGruppo, OgniImpostazioneCambiataDaUnaRiga) {
    struct Caso {
        json::object prima, dopo;
        std::vector<std::string> nuovi_admin;
        std::vector<std::string> righe;
    };
    // Slow mode is given in seconds and told in the largest unit that fits, rounded down: 3599 is
    // "59 minuti" and 7300 is "2 ore", with the singular for exactly one. An empty name among the
    // new administrators stands for the user of this device, hence "Sei ora amministratore.".
    const Caso casi[] = {
        {{}, {{"descrizione", "nuova"}}, {}, {"Ada ha cambiato la descrizione del gruppo."}},
        {{}, {{"solo_admin_scrivono", true}}, {}, {"Ada ha impostato: solo gli amministratori possono scrivere."}},
        {{{"solo_admin_scrivono", true}}, {}, {}, {"Ada ha impostato: tutti possono scrivere."}},
        {{}, {{"solo_admin_info", true}}, {}, {"Ada ha impostato: solo gli amministratori cambiano nome, foto e descrizione."}},
        {{{"solo_admin_info", true}}, {}, {}, {"Ada ha impostato: tutti possono cambiare le info del gruppo."}},
        {{}, {{"solo_admin_media", true}}, {}, {"Ada ha impostato: foto, video, file e sondaggi solo dagli amministratori."}},
        {{{"solo_admin_media", true}}, {}, {}, {"Ada ha impostato: tutti possono mandare foto, video, file e sondaggi."}},
        {{}, {{"membri_aggiungono", true}}, {}, {"Ada ha impostato: anche i membri possono aggiungere persone."}},
        {{{"membri_aggiungono", true}}, {}, {}, {"Ada ha impostato: solo gli amministratori aggiungono persone."}},
        {{}, {{"lento", 30}}, {}, {"Ada ha attivato la modalità lenta: un messaggio ogni 30 secondi."}},
        {{}, {{"lento", 60}}, {}, {"Ada ha attivato la modalità lenta: un messaggio ogni 1 minuto."}},
        {{}, {{"lento", 3599}}, {}, {"Ada ha attivato la modalità lenta: un messaggio ogni 59 minuti."}},
        {{}, {{"lento", 3600}}, {}, {"Ada ha attivato la modalità lenta: un messaggio ogni 1 ora."}},
        {{}, {{"lento", 7300}}, {}, {"Ada ha attivato la modalità lenta: un messaggio ogni 2 ore."}},
        {{{"lento", 10}}, {{"lento", 0}}, {}, {"Ada ha spento la modalità lenta."}},
        {{}, {}, {"Bruno", ""}, {"Bruno è ora amministratore.", "Sei ora amministratore."}},
        // Nothing changed, nothing said; two changes, two lines in the table's order.
        {{{"lento", 5}}, {{"lento", 5}}, {}, {}},
        {{}, {{"membri_aggiungono", true}, {"descrizione", "x"}},
         {},
         {"Ada ha cambiato la descrizione del gruppo.", "Ada ha impostato: anche i membri possono aggiungere persone."}},
    };
    for (const auto& c : casi)
        EXPECT_EQ(righe_impostazioni("Ada", c.prima, c.dopo, c.nuovi_admin), c.righe) << json::serialize(c.dopo);
}

// A link carries the group's id in its path and the secret after the "#". It is accepted as a web
// address on the device's own server or in the app's own scheme, and refused otherwise.
TEST(RigheGruppo, LinkDInvitoNelleDueFormeEBasta) {
    const std::string server = "https://chat.example";
    const cripto::Bytes segreto(16, 0xAB);
    const std::string id(32, 'a');
    const std::string link = conversazioni::scrivi_link(server, id, segreto);
    EXPECT_EQ(link, server + "/g/" + id + "#" + cripto::to_base64url(segreto));
    // Both forms end in the same id and secret, so the tests below can put any beginning before
    // them.
    const std::string coda = id + "#" + cripto::to_base64url(segreto);
    // Spaces and line breaks around the link are allowed, as when it is pasted from a message.
    for (const std::string& buono : {link, "  " + link + "\n", "divodidira://gruppo/" + coda}) {
        auto letto = conversazioni::leggi_link(buono, server);
        ASSERT_TRUE(letto) << buono;
        EXPECT_EQ(letto->id, id);
        EXPECT_EQ(letto->segreto, segreto);
    }
    // Each of these breaks one rule: another server, no secret, an id of 31 characters, an id in
    // capitals, a secret of 15 bytes instead of 16, a secret that is not base64url, and no text at
    // all.
    for (const std::string& cattivo :
         {"https://altro.example/g/" + coda, server + "/g/" + id, server + "/g/" + std::string(31, 'a') + "#" + cripto::to_base64url(segreto),
          server + "/g/" + std::string(32, 'A') + "#" + cripto::to_base64url(segreto),
          server + "/g/" + id + "#" + cripto::to_base64url(cripto::Bytes(15, 1)), server + "/g/" + id + "#%%%%",
          std::string("")})
        EXPECT_FALSE(conversazioni::leggi_link(cattivo, server)) << cattivo;
}

// The proof is tied to the secret, the invitation and the account that asks, so one made for a
// certain request cannot serve for another.
TEST(RigheGruppo, LaProvaLegaSegretoInvitoERichiedente) {
    const cripto::Bytes segreto(16, 7);
    const std::string id(32, 'b');
    const std::string p = conversazioni::prova(segreto, id, "0123456789abcdef");
    // secret | "|orvena-chat/invito/v1|" id "|" account "|" | secret, computed apart.
    EXPECT_EQ(p, "5e19ab0afd004de2a997cfc6b6e543e91728cd12366e7d626eb89535523c8920");
    // Each comparison changes a single input: the last digit of the account, then the secret, then
    // the invitation's id. An input left out of the computation would give the same proof and fail
    // here.
    EXPECT_NE(p, conversazioni::prova(segreto, id, "0123456789abcdee"));
    EXPECT_NE(p, conversazioni::prova(cripto::Bytes(16, 8), id, "0123456789abcdef"));
    EXPECT_NE(p, conversazioni::prova(segreto, std::string(32, 'c'), "0123456789abcdef"));
}

}  // namespace
