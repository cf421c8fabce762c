// Photos against the real server: stored as sent, fetched by anyone, removed only by the
// owner, bounded in size and in number.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "cripto/random.h"
#include "processo_server.h"

namespace json = boost::json;

namespace {

RispostaGrezza metti(const ProcessoServer& s, const Credenziali& chi, const std::string& dati) {
    return s.chiedi("PUT", "/v1/foto", dati, chi.token);
}

// Only for a successful answer: at() throws when the key is missing, which ends the test as
// failed. errore() is likewise only for refusals.
std::string fid(const RispostaGrezza& r) { return std::string(json::parse(r.corpo).at("fid").as_string()); }

std::string errore(const RispostaGrezza& r) { return std::string(json::parse(r.corpo).at("errore").as_string()); }

}  // namespace

TEST(ServerFoto, AnyoneFetchesAPhotoOnlyItsOwnerRemovesIt) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), a2 = s.crea_dispositivo(a.account), b = s.crea_account();
    const cripto::Bytes casuali = cripto::system_random().bytes(4096);
    // A zero byte first and 0xff last, 4,098 bytes in all: the photo comes back whole only if
    // nothing on the way treats it as text or stops at the zero.
    const std::string dati = std::string(1, '\0') + std::string(casuali.begin(), casuali.end()) + "\xff";
    auto messa = metti(s, a2, dati);
    ASSERT_EQ(messa.stato, 200) << messa.corpo;
    const std::string id = fid(messa);
    EXPECT_TRUE(id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos) << id;
    // The same bytes sent again get another id, so removing one photo cannot take away the other.
    EXPECT_NE(fid(metti(s, a, dati)), id);

    const auto presa = s.api(b.token).scarica("/v1/foto/" + id, 1 << 20);
    EXPECT_EQ(std::string(presa.begin(), presa.end()), dati);

    struct Caso {
        const Credenziali& chi;
        std::string metodo, percorso;
        int stato;
        std::string errore;
    };
    // The order matters, because the rows act on the same photo. b's DELETE must fail and leave it
    // for a's GET; then a removes what a2 uploaded, since the owner is the account and not the
    // device. In the row with %2e%2e%2f, nine characters replace nine, so the name keeps its
    // length of 32 and is refused for its characters.
    const std::vector<Caso> casi = {
        {b, "DELETE", "/v1/foto/" + id, 404, "foto non trovata"},
        {b, "GET", "/v1/foto/" + std::string(32, '0'), 404, "foto non trovata"},
        {b, "GET", "/v1/foto/" + id.substr(1), 400, "foto non valida"},
        {b, "GET", "/v1/foto/%2e%2e%2f" + id.substr(9), 400, "foto non valida"},
        {b, "POST", "/v1/foto", 405, "metodo non ammesso"},
        {b, "PUT", "/v1/foto", 400, "foto vuota"},
        {b, "PUT", "/v1/foto/" + id, 405, "metodo non ammesso"},
        {a, "GET", "/v1/foto/" + id, 200, ""},  // still there
        {a, "DELETE", "/v1/foto/" + id, 200, ""},
        {a, "GET", "/v1/foto/" + id, 404, "foto non trovata"},
        {a2, "DELETE", "/v1/foto/" + id, 404, "foto non trovata"},
    };
    for (const auto& c : casi) {
        auto r = s.chiedi(c.metodo, c.percorso, "", c.chi.token);
        EXPECT_EQ(r.stato, c.stato) << c.metodo << " " << c.percorso;
        if (c.stato != 200) EXPECT_EQ(errore(r), c.errore) << c.metodo << " " << c.percorso;
    }
    // The photo is gone by now, yet the answer is 401 and not 404: the token is checked before the
    // photo is looked up.
    EXPECT_EQ(s.chiedi("GET", "/v1/foto/" + id, "", "").stato, 401);
}

TEST(ServerFoto, SizeAndNumberAreBoundedAndTheAccountTakesItsPhotosAlong) {
    ProcessoServer s;
    Credenziali a = s.crea_account(), b = s.crea_account();
    const std::size_t massimo = 921600 + 16;
    auto grande = metti(s, a, std::string(massimo, 'x'));
    ASSERT_EQ(grande.stato, 200) << grande.corpo.substr(0, 200);
    // The download limit of 1,048,576 bytes is above the 921,616 of the photo, so it does not
    // interfere.
    EXPECT_EQ(s.api(b.token).scarica("/v1/foto/" + fid(grande), 1 << 20).size(), massimo);
    auto troppo = metti(s, a, std::string(massimo + 1, 'x'));
    EXPECT_EQ(troppo.stato, 413);
    EXPECT_EQ(errore(troppo), "Foto troppo grande");

    // 64 each: one is there already.
    std::vector<std::string> tenute = {fid(grande)};
    // Runs 63 times, which makes 64 with the large photo. The upload refused with 413 must not
    // have taken a place, or the last round would fail.
    for (int i = 1; i < 64; ++i) {
        auto r = metti(s, a, "foto " + std::to_string(i));
        ASSERT_EQ(r.stato, 200) << i;
        tenute.push_back(fid(r));
    }
    auto piena = metti(s, a, "una di troppo");
    EXPECT_EQ(piena.stato, 507);
    EXPECT_EQ(errore(piena), "Spazio per le foto esaurito: ne hai già 64, eliminane qualcuna.");
    // The limit is counted per account, so b can still store while a is full.
    EXPECT_EQ(metti(s, b, "altro account").stato, 200);
    ASSERT_EQ(s.chiedi("DELETE", "/v1/foto/" + tenute[0], "", a.token).stato, 200);
    auto dopo = metti(s, a, "di nuovo");
    ASSERT_EQ(dopo.stato, 200);
    // The first id is deleted, so its slot takes the new one, and the check after the account's
    // removal covers a photo that was still there.
    tenute[0] = fid(dopo);

    ASSERT_EQ(s.chiedi("POST", "/v1/account/elimina", "{}", a.token).stato, 200);
    // b asks because its account still exists: the 404 then speaks of the photo, not of a token
    // that is no longer valid.
    for (const auto& id : {tenute[0], tenute[63]}) EXPECT_EQ(s.chiedi("GET", "/v1/foto/" + id, "", b.token).stato, 404);
}
