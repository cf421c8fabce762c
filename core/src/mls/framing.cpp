/*
 * Builds the byte strings that are signed, MACed or bound as associated data, and turns
 * authenticated content into public or private messages and back. In a private message the body is
 * encrypted first, because the key and nonce for the sender data are derived from its ciphertext;
 * opening recovers the sender's leaf, generation and guard before it can ask the secret tree for
 * the content key. Opening does not check the signature: that is left to firma_valida, which needs
 * the sender's public key.
 */
#include "mls/framing.h"

#include "cripto/aead.h"
#include "cripto/compare.h"
#include "cripto/hash.h"
#include "mls/labels.h"

namespace mls {

namespace {

// Decides whether the group context is part of the signed bytes. Both ways of building them,
// framed_content_tbs and the pre-encoded branch of firma_valida, ask here, so they cannot
// disagree.
bool con_contesto(const Sender& s) {
    return s.sender_type == TipoMittente::member || s.sender_type == TipoMittente::new_member_commit;
}

Bytes framed_content_tbs(FormatoMessaggio formato, const FramedContent& content, const GroupContext& contesto) {
    Writer w;
    w.u16(versione_mls10);
    w.u16(static_cast<std::uint16_t>(formato));
    content.scrivi(w);
    if (con_contesto(content.sender)) w.raw(contesto.serializza());
    return w.take();
}

// The tag covers the signed bytes and the auth data, so the signature, and a commit's confirmation
// tag, must be filled in before this is called.
Bytes tag_appartenenza(cripto::ByteView membership_key, const AuthenticatedContent& a, const GroupContext& contesto) {
    Writer w;  // AuthenticatedContentTBM
    w.raw(framed_content_tbs(a.wire_format, a.content, contesto));
    a.auth.scrivi(w, a.content.content_type());
    return cripto::hmac_sha256(membership_key, w.bytes());
}

// Proposals and commits share the handshake ratchet; application messages have their own, so the
// two kinds do not use up each other's generations.
TipoChiave tipo_chiave(TipoContenuto t) {
    return t == TipoContenuto::application ? TipoChiave::applicazione : TipoChiave::handshake;
}

Bytes sender_data_aad(const Bytes& group_id, std::uint64_t epoch, TipoContenuto tipo) {
    Writer w;
    w.vector(group_id);
    w.u64(epoch);
    w.u8(static_cast<std::uint8_t>(tipo));
    return w.take();
}

Bytes content_aad(const PrivateMessage& m) {
    Writer w;
    w.vector(m.group_id);
    w.u64(m.epoch);
    w.u8(static_cast<std::uint8_t>(m.content_type));
    w.vector(m.authenticated_data);
    return w.take();
}

Bytes con_guardia(Bytes nonce, const Bytes& reuse_guard) {
    // Only the first four bytes change, so both arguments need at least four. The nonce is taken
    // by value and the caller's ChiaveNonce keeps the original.
    for (std::size_t i = 0; i < 4; ++i) nonce[i] ^= reuse_guard[i];
    return nonce;
}

}  // namespace

Bytes firma_contenuto(cripto::ByteView signature_seed, FormatoMessaggio formato, const FramedContent& content,
                      const GroupContext& contesto) {
    return sign_with_label(signature_seed, "FramedContentTBS", framed_content_tbs(formato, content, contesto));
}

bool firma_valida(cripto::ByteView signature_key, const AuthenticatedContent& a, const GroupContext& contesto,
                  const Bytes* codificato) {
    // The three pieces, joined in this order, must equal what framed_content_tbs writes: version
    // and wire format, content, then the context or nothing. A change to one side has to be made
    // on the other too.
    if (codificato) {
        Writer testa;
        testa.u16(versione_mls10);
        testa.u16(static_cast<std::uint16_t>(a.wire_format));
        const Bytes ctx = con_contesto(a.content.sender) ? contesto.serializza() : Bytes();
        return verify_with_label(signature_key, "FramedContentTBS", {testa.bytes(), *codificato, ctx}, a.auth.signature);
    }
    return verify_with_label(signature_key, "FramedContentTBS", framed_content_tbs(a.wire_format, a.content, contesto),
                             a.auth.signature);
}

PublicMessage proteggi_pubblico(const AuthenticatedContent& a, cripto::ByteView membership_key,
                                const GroupContext& contesto) {
    if (a.content.content_type() == TipoContenuto::application)
        throw ErroreFraming("i messaggi applicativi non viaggiano in chiaro");
    PublicMessage m{a.content, a.auth, {}};
    // For other sender types the tag stays empty, and apri_pubblico does not look at it.
    if (a.content.sender.sender_type == TipoMittente::member) m.membership_tag = tag_appartenenza(membership_key, a, contesto);
    return m;
}

AuthenticatedContent apri_pubblico(const PublicMessage& m, cripto::ByteView membership_key, const GroupContext& contesto) {
    // The wire format is set before the tag is computed because it is among the bytes the tag
    // covers.
    AuthenticatedContent a{FormatoMessaggio::public_message, m.content, m.auth};
    if (m.content.content_type() == TipoContenuto::application)
        throw ErroreFraming("messaggio applicativo in chiaro");
    if (m.content.sender.sender_type == TipoMittente::member &&
        !cripto::constant_time_equal(tag_appartenenza(membership_key, a, contesto), m.membership_tag))
        throw ErroreFraming("tag di appartenenza non valido");
    return a;
}

PrivateMessage proteggi_privato(const AuthenticatedContent& a, SecretTree& segreti, cripto::ByteView sender_data_secret,
                                std::size_t blocco_padding, cripto::RandomSource& casuale) {
    if (a.content.sender.sender_type != TipoMittente::member) throw ErroreFraming("solo i membri cifrano");
    PrivateMessage m;
    m.group_id = a.content.group_id;
    m.epoch = a.content.epoch;
    m.content_type = a.content.content_type();
    m.authenticated_data = a.content.authenticated_data;

    // The body carries no type of its own. The reader picks the parser from the message's
    // content_type, which content_aad binds to the ciphertext.
    Writer plain;  // PrivateMessageContent
    if (const auto* data = std::get_if<Bytes>(&a.content.contenuto)) plain.vector(*data);
    else if (const auto* p = std::get_if<Proposal>(&a.content.contenuto)) p->scrivi(plain);
    else std::get<Commit>(a.content.contenuto).scrivi(plain);
    a.auth.scrivi(plain, m.content_type);
    if (blocco_padding > 0) {
        // Zeros fill the last block: with blocks of 32 and 70 bytes of content, resto is 6 and 26
        // zeros bring the plaintext to 96. An exact multiple gets none.
        std::size_t resto = plain.bytes().size() % blocco_padding;
        if (resto) plain.raw(Bytes(blocco_padding - resto, 0));
    }

    LeafIndex foglia = a.content.sender.indice;
    ChiaveNonce chiave = segreti.prossima(foglia, tipo_chiave(m.content_type));
    // The guard is random so that, should the same key and nonce come up twice, the nonces
    // actually used would still most likely differ. It travels in the sender data, since the
    // receiver needs it to rebuild the nonce.
    Bytes reuse_guard = casuale.bytes(4);
    m.ciphertext = cripto::aes_gcm_seal(chiave.chiave, con_guardia(chiave.nonce, reuse_guard), content_aad(m),
                                        plain.bytes());
    Writer sender;  // SenderData
    sender.u32(foglia);
    sender.u32(chiave.generazione);
    sender.raw(reuse_guard);
    m.encrypted_sender_data = cripto::aes_gcm_seal(chiave_dati_mittente(sender_data_secret, m.ciphertext),
                                                   nonce_dati_mittente(sender_data_secret, m.ciphertext),
                                                   sender_data_aad(m.group_id, m.epoch, m.content_type), sender.bytes());
    return m;
}

PrivatoAperto apri_privato_provvisorio(const PrivateMessage& m, const SecretTree& segreti,
                                       cripto::ByteView sender_data_secret) {
    Bytes sender_bytes;
    try {
        sender_bytes = cripto::aes_gcm_open(chiave_dati_mittente(sender_data_secret, m.ciphertext),
                                            nonce_dati_mittente(sender_data_secret, m.ciphertext),
                                            sender_data_aad(m.group_id, m.epoch, m.content_type),
                                            m.encrypted_sender_data);
    } catch (const cripto::CryptoError&) {
        throw ErroreFraming("dati del mittente non decifrabili");
    }
    Reader sender(sender_bytes);
    LeafIndex foglia = sender.u32();
    std::uint32_t generazione = sender.u32();
    auto guard = sender.raw(4);
    Bytes reuse_guard(guard.begin(), guard.end());
    // The sender data is exactly twelve bytes: leaf, generation and guard, four each.
    sender.expect_end();

    // The tree is const here: the step is worked out but not stored, so a message that later fails
    // leaves the ratchet where it was.
    SecretTree::Passo passo = segreti.prepara(foglia, tipo_chiave(m.content_type), generazione);
    const ChiaveNonce& chiave = passo.chiave;
    Bytes plain;
    try {
        plain = cripto::aes_gcm_open(chiave.chiave, con_guardia(chiave.nonce, reuse_guard), content_aad(m), m.ciphertext);
    } catch (const cripto::CryptoError&) {
        throw ErroreFraming("messaggio non decifrabile");
    }

    // These outer fields are all covered by content_aad, so once the decryption above has
    // succeeded they are the ones the sender sealed.
    AuthenticatedContent a;
    a.wire_format = FormatoMessaggio::private_message;
    a.content.group_id = m.group_id;
    a.content.epoch = m.epoch;
    a.content.sender = {TipoMittente::member, foglia};
    a.content.authenticated_data = m.authenticated_data;
    Reader r(plain);
    switch (m.content_type) {
        case TipoContenuto::application: a.content.contenuto = r.vector(); break;
        case TipoContenuto::proposal: a.content.contenuto = Proposal::leggi(r); break;
        case TipoContenuto::commit: a.content.contenuto = Commit::leggi(r); break;
    }
    // The FramedContent's encoding ends with the body exactly as it was read: taken from
    // the plaintext, a large commit is not encoded again for its signature and transcript.
    Writer codificato;
    codificato.vector(a.content.group_id);
    codificato.u64(a.content.epoch);
    a.content.sender.scrivi(codificato);
    codificato.vector(a.content.authenticated_data);
    codificato.u8(static_cast<std::uint8_t>(m.content_type));
    // Must run after the body is read and before the auth data is: at this point remaining()
    // counts the auth data and padding. With 96 bytes of plaintext and 80 remaining, the body is
    // the first 16.
    codificato.raw(cripto::ByteView(plain).first(plain.size() - r.remaining()));
    a.auth = FramedContentAuthData::leggi(r, m.content_type);
    while (!r.empty())
        if (r.u8() != 0) throw ErroreFraming("riempimento non valido");
    return {std::move(a), std::move(passo), codificato.take()};
}

AuthenticatedContent apri_privato(const PrivateMessage& m, SecretTree& segreti, cripto::ByteView sender_data_secret) {
    PrivatoAperto aperto = apri_privato_provvisorio(m, segreti, sender_data_secret);
    segreti.conferma(std::move(aperto.passo));
    return std::move(aperto.contenuto);
}

}  // namespace mls
