/*
 * Opens a Welcome for one key package, and builds, signs and checks the signed bytes of a
 * GroupInfo. In apri_welcome each step needs the one before: the init key opens the joiner secret,
 * joiner and PSKs give the welcome secret, that opens the GroupInfo, and its GroupContext gives
 * the epoch secrets that check the confirmation tag. The GroupInfo's signature is outside that
 * chain: firma_group_info_valida checks it with the signer's public key.
 */
#include "mls/welcome.h"

#include "cripto/aead.h"
#include "cripto/compare.h"
#include "cripto/hash.h"
#include "mls/labels.h"
#include "mls/trascrizione.h"

namespace mls {

Bytes riferimento_key_package(const KeyPackage& kp) { return ref_hash("MLS 1.0 KeyPackage Reference", codifica(kp)); }

// Signing and checking both use these bytes, so field order matters. The signature itself is left
// out.
Bytes group_info_tbs(const GroupInfo& info) {
    Writer w;
    w.raw(info.group_context.serializza());
    w.vector_of([&](Writer& in) {
        for (const auto& e : info.extensions) e.scrivi(in);
    });
    w.vector(info.confirmation_tag);
    w.u32(info.signer);
    return w.take();
}

bool firma_group_info_valida(const GroupInfo& info, cripto::ByteView signer_pub) {
    try {
        return verify_with_label(signer_pub, "GroupInfoTBS", group_info_tbs(info), info.signature);
    } catch (const cripto::CryptoError&) {
        return false;
    }
}

// Set all other fields first, the confirmation tag and signer included: a later change makes the
// signature invalid.
void firma_group_info(GroupInfo& info, cripto::ByteView signature_seed) {
    info.signature = sign_with_label(signature_seed, "GroupInfoTBS", group_info_tbs(info));
}

// 16 and 12 bytes are the AES-128-GCM key and nonce sizes. Both depend on the secret alone, so one
// welcome_secret must encrypt only one GroupInfo.
Bytes chiave_welcome(cripto::ByteView welcome_secret) { return expand_with_label(welcome_secret, "key", {}, 16); }
Bytes nonce_welcome(cripto::ByteView welcome_secret) { return expand_with_label(welcome_secret, "nonce", {}, 12); }

WelcomeAperto apri_welcome(const Welcome& welcome, const KeyPackage& kp, cripto::ByteView init_priv,
                           const TrovaPsk& psk) {
    if (welcome.cipher_suite != suite_1) throw ErroreWelcome("suite del Welcome non supportata");
    Bytes ref = riferimento_key_package(kp);
    // Points into welcome.secrets and stays null when no entry carries our reference.
    const EncryptedGroupSecrets* mio = nullptr;
    for (const auto& s : welcome.secrets)
        if (s.new_member == ref) mio = &s;
    if (!mio) throw ErroreWelcome("il Welcome non è per questo dispositivo");

    WelcomeAperto out;
    // The encrypted GroupInfo is the context of this decryption, so an entry moved to another
    // Welcome does not open. Decryption and decoding failures give the same error.
    try {
        out.segreti = decodifica<GroupSecrets>(decrypt_with_label(init_priv, "Welcome", welcome.encrypted_group_info,
                                                                   mio->encrypted_group_secrets.kem_output,
                                                                   mio->encrypted_group_secrets.ciphertext,
                                                                   kp.init_key));
    } catch (const std::exception&) {
        throw ErroreWelcome("segreti del Welcome non decifrabili");
    }
    std::vector<PskNota> psks;
    for (const auto& id : out.segreti.psks) {
        // An empty `psk` function counts as not having the key, so it fails only when the Welcome
        // names a PSK.
        std::optional<Bytes> valore = psk ? psk(id) : std::nullopt;
        if (!valore) throw ErroreWelcome("chiave precondivisa del Welcome sconosciuta");
        psks.push_back({id, std::move(*valore)});
    }
    // The qualifier is needed because the new variable hides the function of the same name.
    Bytes psk_secret = mls::psk_secret(psks);
    Bytes welcome_secret = derive_secret(cripto::hkdf_extract(out.segreti.joiner_secret, psk_secret), "welcome");
    try {
        out.info = decodifica<GroupInfo>(cripto::aes_gcm_open(chiave_welcome(welcome_secret), nonce_welcome(welcome_secret),
                                                              {}, welcome.encrypted_group_info));
    } catch (const std::exception&) {
        throw ErroreWelcome("informazioni del gruppo non decifrabili");
    }
    out.epoca = da_joiner_secret(out.segreti.joiner_secret, psk_secret, out.info.group_context);
    if (!cripto::constant_time_equal(tag_conferma(out.epoca.confirmation_key,
                                                  out.info.group_context.confirmed_transcript_hash),
                                     out.info.confirmation_tag))
        throw ErroreWelcome("tag di conferma del Welcome non valido");
    return out;
}

}  // namespace mls
