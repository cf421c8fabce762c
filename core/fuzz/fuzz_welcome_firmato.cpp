// libFuzzer: the input is the GroupInfo of a Welcome that this device can open. The
// harness plays the inviter: it signs the GroupInfo (and the signer's leaf) with its own
// key, fixes the tree hash and the confirmation tag, and seals everything to a real key
// package of ours, so the bytes reach the tree and leaf validation behind the HPKE and
// AEAD layers. Only ErroreGruppo may come out; a group that joins keeps working.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cripto/aead.h"
#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "mls/gruppo.h"
#include "mls/labels.h"
#include "mls/psk.h"

namespace {

using namespace mls;

struct Banco {
    Bytes seme_invitante = cripto::ed25519_generate().private_key;
    Bytes seme = cripto::ed25519_generate().private_key;
    KeyPackagePrivato mio;
    Bytes joiner_secret = Bytes(hash_size, 0x5a);
    Bytes esempio;  // an honest GroupInfo for this key package, the first seed
    Banco() {
        Credential c;
        c.identity = cripto::to_bytes("bruno");
        mio = crea_key_package(c, seme, {0, UINT64_MAX});
        Credential ca;
        ca.identity = cripto::to_bytes("ada");
        Gruppo ada = Gruppo::crea(cripto::from_hex("47" + std::string(32, '5')), ca, seme_invitante);
        Credential cc;
        cc.identity = cripto::to_bytes("carla");
        auto carla = crea_key_package(cc, cripto::ed25519_generate().private_key, {0, UINT64_MAX});
        ada.crea_commit({carla.kp}, {}, 1000);
        ada.applica_in_sospeso();
        auto creato = ada.crea_commit({mio.kp}, {}, 1000);
        esempio = codifica(apri_welcome(std::get<Welcome>(creato.welcome->corpo), mio.kp, mio.init_priv).info);
    }

    // The Welcome an inviter holding `seme_invitante` would send with this GroupInfo.
    std::optional<Welcome> sigilla(GroupInfo info) const {
        for (auto& e : info.extensions) {
            if (e.extension_type != 0x0002) continue;
            try {
                Reader r(e.extension_data);
                RatchetTree nodi = leggi_albero(r);
                if (info.signer < nodi.size() / 2 + 1 && 2 * std::size_t{info.signer} < nodi.size() &&
                    nodi[2 * info.signer] && std::holds_alternative<LeafNode>(*nodi[2 * info.signer])) {
                    auto& foglia = std::get<LeafNode>(*nodi[2 * info.signer]);
                    foglia.signature_key = cripto::ed25519_from_seed(seme_invitante).public_key;
                    firma_foglia(foglia, seme_invitante, info.group_context.group_id, info.signer);
                }
                Writer w;
                scrivi_albero(w, nodi);
                e.extension_data = w.take();
                info.group_context.tree_hash = Albero::da_nodi(nodi).hash_albero();
            } catch (const std::exception&) {
                // left as the fuzzer wrote it
            }
        }
        SegretiEpoca s = da_joiner_secret(joiner_secret, psk_secret({}), info.group_context);
        info.confirmation_tag = tag_conferma(s.confirmation_key, info.group_context.confirmed_transcript_hash);
        firma_group_info(info, seme_invitante);
        Welcome w;
        w.encrypted_group_info =
            cripto::aes_gcm_seal(chiave_welcome(s.welcome_secret), nonce_welcome(s.welcome_secret), {}, codifica(info));
        GroupSecrets gs;
        gs.joiner_secret = joiner_secret;
        auto c = encrypt_with_label(mio.kp.init_key, "Welcome", w.encrypted_group_info, codifica(gs));
        w.secrets.push_back({riferimento_key_package(mio.kp), {c.kem_output, c.ciphertext}});
        return w;
    }
};

Banco& banco() {
    static Banco b;
    return b;
}

}  // namespace

// The honest GroupInfo goes into the corpus folder, so the run starts from a join; a
// harness whose honest Welcome does not join would fuzz nothing behind the checks.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    try {
        Gruppo::entra(*banco().sigilla(decodifica<GroupInfo>(banco().esempio)), banco().mio, banco().seme, 1000);
    } catch (const std::exception&) {
        std::abort();
    }
    for (int i = 1; i < *argc; ++i) {
        std::filesystem::path p((*argv)[i]);
        if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(p)) continue;
        std::ofstream(p / "onesto", std::ios::binary)
            .write(reinterpret_cast<const char*>(banco().esempio.data()), static_cast<std::streamsize>(banco().esempio.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    GroupInfo info;
    try {
        info = decodifica<GroupInfo>(cripto::ByteView(data, size));
    } catch (const ErroreCodifica&) {
        return 0;
    }
    auto welcome = banco().sigilla(std::move(info));
    try {
        Gruppo g = Gruppo::entra(*welcome, banco().mio, banco().seme, 1000);
        Gruppo ricaricato = Gruppo::carica(g.serializza());
        if (ricaricato.serializza() != g.serializza()) std::abort();
        g.cifra(cripto::to_bytes("ciao"));
    } catch (const ErroreGruppo&) {
    }
    return 0;
}
