// libFuzzer: arbitrary bytes as a message for a live three-member group. Whatever
// arrives, the group either takes it or refuses it unchanged, and keeps working.
#include <cstdint>
#include <cstdlib>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "mls/gruppo.h"

namespace {

struct Banco {
    mls::Gruppo ada, bruno;
    mls::Bytes bruno_prima;
    mls::MLSMessage saluto;  // an application message from Ada, for the health check
    Banco() : ada(crea()), bruno(ada) {
        mls::Credential cb, cc;
        cb.identity = cripto::to_bytes("bruno");
        cc.identity = cripto::to_bytes("carla");
        mls::Bytes sb = cripto::ed25519_generate().private_key, sc = cripto::ed25519_generate().private_key;
        auto kb = mls::crea_key_package(cb, sb, {0, UINT64_MAX});
        auto kc = mls::crea_key_package(cc, sc, {0, UINT64_MAX});
        auto creato = ada.crea_commit({kb.kp, kc.kp}, {}, 1000);
        ada.applica_in_sospeso();
        bruno = mls::Gruppo::entra(std::get<mls::Welcome>(creato.welcome->corpo), kb, sb, 1000);
        bruno_prima = bruno.serializza();
        saluto = ada.cifra(cripto::to_bytes("ciao"));
    }
    static mls::Gruppo crea() {
        mls::Credential c;
        c.identity = cripto::to_bytes("ada");
        return mls::Gruppo::crea(cripto::from_hex("47" + std::string(32, '0')), c, cripto::ed25519_generate().private_key);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Banco banco;
    mls::Gruppo bruno = mls::Gruppo::carica(banco.bruno_prima);
    try {
        auto messaggio = mls::decodifica<mls::MLSMessage>(cripto::ByteView(data, size));
        try {
            bruno.elabora(messaggio, 1000);
        } catch (const std::exception&) {
            if (bruno.serializza() != banco.bruno_prima) std::abort();  // a refusal changes nothing
        }
    } catch (const mls::ErroreCodifica&) {
    }
    // Now and then: the stored member still reads the group.
    static unsigned runs = 0;
    if (++runs % 64 == 0) {
        mls::Gruppo controllo = mls::Gruppo::carica(banco.bruno_prima);
        if (controllo.elabora(banco.saluto, 1000).dati != cripto::to_bytes("ciao")) std::abort();
    }
    return 0;
}
