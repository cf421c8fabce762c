// Safety numbers from fixed keys and ids (expected values computed apart from this code).
#include <gtest/gtest.h>

#include "sicurezza/numero_sicurezza.h"

using namespace sicurezza;

namespace {

cripto::Bytes chiave(std::uint8_t primo, std::uint8_t passo, std::uint8_t ultimo) {
    cripto::Bytes k(32);
    for (std::size_t i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(primo + passo * i);
    k[31] = ultimo;
    return k;
}

}  // namespace

TEST(NumeroSicurezza, MetaNumeriDaChiaviFisse) {
    struct Caso {
        const char* account;
        cripto::Bytes chiave;
        const char* atteso;
    };
    const Caso casi[] = {
        {"acc1", chiave(0, 1, 31), "38034 05189 30756 78207 74483 96812"},
        {"bbb", chiave(0xff, 0, 0xff), "22544 53166 41549 74884 03188 60574"},
        {"acc1", chiave(0, 1, 0x20), "80009 58374 15041 63295 30798 02231"},  // one key byte changed
    };
    for (const auto& c : casi) EXPECT_EQ(meta_numero(c.account, c.chiave), c.atteso) << c.account;
}

TEST(NumeroSicurezza, IlNumeroEUgualeDaiDueLatiEIlQrLoPorta) {
    const std::string a = meta_numero("acc1", chiave(0, 1, 31)), b = meta_numero("bbb", chiave(0xff, 0, 0xff));
    const std::string atteso = "22544 53166 41549 74884 03188 60574 38034 05189 30756 78207 74483 96812";
    EXPECT_EQ(numero(a, b), atteso);
    EXPECT_EQ(numero(b, a), atteso);
    EXPECT_EQ(testo_qr(atteso), "DIVODIDIRA:V1:c47ff518e6a69dad810334cff4cddb976429ce7c627e6eb675b3ff78f4717ab8");
    // A changed key changes its own half only.
    const std::string cambiato = numero(meta_numero("acc1", chiave(0, 1, 0x20)), b);
    EXPECT_NE(cambiato.find(b), std::string::npos);
    EXPECT_EQ(cambiato.find(a), std::string::npos);
}
