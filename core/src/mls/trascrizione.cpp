/*
 * Encodes authenticated content and advances the two chained transcript hashes at a commit. The
 * earlier interim hash and the commit give the confirmed hash; that hash and the commit's
 * confirmation tag give the next interim hash. The tag itself is an HMAC over the confirmed hash.
 */
#include "mls/trascrizione.h"

#include "cripto/hash.h"

namespace mls {

void AuthenticatedContent::scrivi(Writer& w) const {
    w.u16(static_cast<std::uint16_t>(wire_format));
    content.scrivi(w);
    auth.scrivi(w, content.content_type());
}

AuthenticatedContent AuthenticatedContent::leggi(Reader& r) {
    AuthenticatedContent a;
    auto formato = r.u16();
    // Only public (1) and private (2) messages are accepted; a welcome, 3, throws.
    if (formato != 1 && formato != 2) throw ErroreCodifica("formato del contenuto non valido");
    a.wire_format = static_cast<FormatoMessaggio>(formato);
    a.content = FramedContent::leggi(r);
    // The content must be read first, because its type decides how the authentication data is
    // read.
    a.auth = FramedContentAuthData::leggi(r, a.content.content_type());
    return a;
}

Trascrizioni aggiorna_trascrizioni(cripto::ByteView provvisoria_prima, const AuthenticatedContent& commit,
                                   const Bytes* codificato) {
    Writer formato, firma;  // ConfirmedTranscriptHashInput around the content
    formato.u16(static_cast<std::uint16_t>(commit.wire_format));
    firma.vector(commit.auth.signature);
    cripto::Sha256 h;
    h.update(provvisoria_prima);
    h.update(formato.bytes());
    // A supplied encoding must equal codifica(commit.content) byte for byte, or the hash departs
    // from the other members'.
    h.update(codificato ? *codificato : codifica(commit.content));
    h.update(firma.bytes());
    Trascrizioni out;
    out.confermata = h.finish();
    Writer interim_input;  // InterimTranscriptHashInput
    interim_input.vector(commit.auth.confirmation_tag);
    out.provvisoria = cripto::sha256(cripto::concat({out.confermata, interim_input.bytes()}));
    return out;
}

Bytes tag_conferma(cripto::ByteView confirmation_key, cripto::ByteView confermata) {
    return cripto::hmac_sha256(confirmation_key, confermata);
}

}  // namespace mls
