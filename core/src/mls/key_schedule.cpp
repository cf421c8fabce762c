/*
 * Turns the secrets that lead into an MLS epoch into that epoch's full set. A member enters at
 * programma_chiavi, which derives the joiner secret and passes it to da_joiner_secret; a joiner
 * enters there directly, so both reach the same SegretiEpoca when joiner secret, PSK secret and
 * context agree. The serialised GroupContext is mixed in on the way, so one differing byte in it
 * gives other keys.
 */
#include "mls/key_schedule.h"

#include "cripto/hash.h"
#include "cripto/hpke.h"
#include "mls/labels.h"

namespace mls {

Bytes GroupContext::serializza() const {
    Writer w;
    w.u16(versione_mls10);
    w.u16(cipher_suite);
    w.vector(group_id);
    w.u64(epoch);
    w.vector(tree_hash);
    w.vector(confirmed_transcript_hash);
    w.vector(extensions);
    return w.take();
}

GroupContext GroupContext::leggi(Reader& r) {
    if (r.u16() != versione_mls10) throw ErroreCodifica("versione MLS non supportata");
    GroupContext c;
    c.cipher_suite = r.u16();
    c.group_id = r.vector();
    c.epoch = r.u64();
    c.tree_hash = r.vector();
    c.confirmed_transcript_hash = r.vector();
    c.extensions = r.vector();
    return c;
}

// The label first selects a secret of its own; the context is then hashed to 32 bytes whatever its
// length. HKDF with SHA-256 can yield at most 255 * 32 = 8160 bytes, which bounds `length`.
Bytes esporta(cripto::ByteView exporter_secret, std::string_view label, cripto::ByteView context,
              std::uint16_t length) {
    return expand_with_label(derive_secret(exporter_secret, label), "exported", cripto::sha256(context), length);
}

Bytes SegretiEpoca::esporta(std::string_view label, cripto::ByteView context, std::uint16_t length) const {
    // The qualifier is needed: unqualified, the name would find this member and not the free
    // function.
    return mls::esporta(exporter_secret, label, context, length);
}

// Derivation is deterministic, so members holding the same external secret compute the same public
// key.
Bytes SegretiEpoca::external_pub() const { return cripto::hpke::derive_key_pair(external_secret).public_key; }

SegretiEpoca da_joiner_secret(cripto::ByteView joiner_secret, cripto::ByteView psk_secret,
                              const GroupContext& contesto) {
    Bytes context = contesto.serializza();
    Bytes intermedio = cripto::hkdf_extract(joiner_secret, psk_secret);
    Bytes epoch_secret = expand_with_label(intermedio, "epoch", context, hash_size);
    SegretiEpoca s;
    s.joiner_secret = Bytes(joiner_secret.begin(), joiner_secret.end());
    // Taken from the value before the context is mixed in: a joiner needs this secret to open the
    // GroupInfo that carries the context.
    s.welcome_secret = derive_secret(intermedio, "welcome");
    s.sender_data_secret = derive_secret(epoch_secret, "sender data");
    s.encryption_secret = derive_secret(epoch_secret, "encryption");
    s.exporter_secret = derive_secret(epoch_secret, "exporter");
    s.external_secret = derive_secret(epoch_secret, "external");
    s.confirmation_key = derive_secret(epoch_secret, "confirm");
    s.membership_key = derive_secret(epoch_secret, "membership");
    s.resumption_psk = derive_secret(epoch_secret, "resumption");
    s.epoch_authenticator = derive_secret(epoch_secret, "authentication");
    s.init_secret = derive_secret(epoch_secret, "init");
    // Both can regenerate secrets derived above, so they are erased, but not before the last
    // derivation.
    cripto::wipe(intermedio);
    cripto::wipe(epoch_secret);
    return s;
}

SegretiEpoca programma_chiavi(cripto::ByteView init_secret, cripto::ByteView commit_secret,
                              cripto::ByteView psk_secret, const GroupContext& contesto) {
    Bytes prk = cripto::hkdf_extract(init_secret, commit_secret);
    // The context enters here and again in da_joiner_secret for the epoch secret, so both calls
    // must get the same one.
    Bytes joiner = expand_with_label(prk, "joiner", contesto.serializza(), hash_size);
    cripto::wipe(prk);
    return da_joiner_secret(joiner, psk_secret, contesto);
}

}  // namespace mls
