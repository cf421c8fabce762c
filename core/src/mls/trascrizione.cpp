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
    if (formato != 1 && formato != 2) throw ErroreCodifica("formato del contenuto non valido");
    a.wire_format = static_cast<FormatoMessaggio>(formato);
    a.content = FramedContent::leggi(r);
    a.auth = FramedContentAuthData::leggi(r, a.content.content_type());
    return a;
}

Trascrizioni aggiorna_trascrizioni(cripto::ByteView provvisoria_prima, const AuthenticatedContent& commit,
                                   const Bytes* codificato) {
    Writer confirmed_input;  // interim hash || ConfirmedTranscriptHashInput
    confirmed_input.raw(provvisoria_prima);
    confirmed_input.u16(static_cast<std::uint16_t>(commit.wire_format));
    if (codificato) confirmed_input.raw(*codificato);
    else commit.content.scrivi(confirmed_input);
    confirmed_input.vector(commit.auth.signature);
    Trascrizioni out;
    out.confermata = cripto::sha256(confirmed_input.bytes());
    Writer interim_input;  // InterimTranscriptHashInput
    interim_input.vector(commit.auth.confirmation_tag);
    out.provvisoria = cripto::sha256(cripto::concat({out.confermata, interim_input.bytes()}));
    return out;
}

Bytes tag_conferma(cripto::ByteView confirmation_key, cripto::ByteView confermata) {
    return cripto::hmac_sha256(confirmation_key, confermata);
}

}  // namespace mls
