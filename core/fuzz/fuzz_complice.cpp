// libFuzzer: the fuzzer is Ada, a member of a live three-member group. Its input is the
// content of a message of hers (first byte: application, proposal or commit; the rest the
// body), which the harness signs with her key and encrypts in the current epoch, so the
// bytes reach Bruno's proposal, commit and path validation. Bruno either takes the
// message or refuses it with ErroreGruppo and his state unchanged, and keeps working.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "complice.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"

namespace {

using namespace mls;

struct Banco {
    Gruppo ada, bruno;
    Bytes bruno_prima;
    MLSMessage saluto;  // an application message from Carla, for the health check
    std::vector<Bytes> semi;
    Banco() : ada(crea()), bruno(ada) {
        Credential cb, cc, cd;
        cb.identity = cripto::to_bytes("bruno");
        cc.identity = cripto::to_bytes("carla");
        cd.identity = cripto::to_bytes("dario");
        Bytes sb = cripto::ed25519_generate().private_key, sc = cripto::ed25519_generate().private_key;
        auto kb = crea_key_package(cb, sb, {0, UINT64_MAX});
        auto kc = crea_key_package(cc, sc, {0, UINT64_MAX});
        auto creato = ada.crea_commit({kb.kp, kc.kp}, {}, 1000);
        ada.applica_in_sospeso();
        const auto& w = std::get<Welcome>(creato.welcome->corpo);
        bruno = Gruppo::entra(w, kb, sb, 1000);
        Gruppo carla = Gruppo::entra(w, kc, sc, 1000);
        bruno_prima = bruno.serializza();
        saluto = carla.cifra(cripto::to_bytes("ciao"));

        // Seeds: an empty commit with a path, one adding Dario, one removing Carla, an Update.
        auto kd = crea_key_package(cd, cripto::ed25519_generate().private_key, {0, UINT64_MAX});
        UpdatePath percorso = Complice::percorso(ada, Complice::foglia(ada));
        auto commit = [&](std::vector<ProposalOrRef> proposte) {
            Bytes out{3};
            Bytes c = codifica(Commit{std::move(proposte), percorso});
            out.insert(out.end(), c.begin(), c.end());
            return out;
        };
        semi.push_back(commit({}));
        semi.push_back(commit({{Scatola<Proposal>(Proposal{Add{kd.kp}})}}));
        semi.push_back(commit({{Scatola<Proposal>(Proposal{Remove{carla.indice()}})}}));
        Bytes proposta{2};
        Bytes p = codifica(Proposal{Remove{carla.indice()}});
        proposta.insert(proposta.end(), p.begin(), p.end());
        semi.push_back(proposta);
    }
    static Gruppo crea() {
        Credential c;
        c.identity = cripto::to_bytes("ada");
        return Gruppo::crea(cripto::from_hex("47" + std::string(32, '6')), c, cripto::ed25519_generate().private_key);
    }
};

Banco& banco() {
    static Banco b;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        std::filesystem::path p((*argv)[i]);
        if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(p)) continue;
        for (std::size_t k = 0; k < banco().semi.size(); ++k)
            std::ofstream(p / ("seme" + std::to_string(k)), std::ios::binary)
                .write(reinterpret_cast<const char*>(banco().semi[k].data()),
                       static_cast<std::streamsize>(banco().semi[k].size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Banco& b = banco();
    cripto::ByteView corpo(data + 1, size - 1);
    std::variant<Bytes, Proposal, Commit> contenuto;
    try {
        switch (data[0] % 3) {
            case 0: contenuto = Bytes(corpo.begin(), corpo.end()); break;
            case 1: contenuto = decodifica<Proposal>(corpo); break;
            default: contenuto = decodifica<Commit>(corpo); break;
        }
    } catch (const ErroreCodifica&) {
        return 0;
    }
    Gruppo ada = b.ada;
    Gruppo bruno = Gruppo::carica(b.bruno_prima);
    MLSMessage m = Complice::cifra(ada, std::move(contenuto));
    try {
        bruno.elabora(m, 1000);
    } catch (const ErroreGruppo&) {
        if (bruno.serializza() != b.bruno_prima) std::abort();  // a refusal changes nothing
    }
    // The stored member still reads the group.
    static unsigned runs = 0;
    if (++runs % 64 == 0) {
        Gruppo controllo = Gruppo::carica(b.bruno_prima);
        if (controllo.elabora(b.saluto, 1000).dati != cripto::to_bytes("ciao")) std::abort();
    }
    return 0;
}
