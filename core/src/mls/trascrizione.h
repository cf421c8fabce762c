// Transcript hashes and the confirmation tag (RFC 9420, sections 8.2 and 6.1).
#pragma once

#include "mls/strutture.h"

namespace mls {

struct AuthenticatedContent {
    FormatoMessaggio wire_format = FormatoMessaggio::private_message;
    FramedContent content;
    FramedContentAuthData auth;
    void scrivi(Writer& w) const;
    static AuthenticatedContent leggi(Reader& r);
};

struct Trascrizioni {
    Bytes confermata;  // confirmed_transcript_hash
    Bytes provvisoria;  // interim_transcript_hash
};

// The hashes after a commit, from the interim hash before it (`codificato`: the commit's
// FramedContent already encoded, when the caller has it).
Trascrizioni aggiorna_trascrizioni(cripto::ByteView provvisoria_prima, const AuthenticatedContent& commit,
                                   const Bytes* codificato = nullptr);
Bytes tag_conferma(cripto::ByteView confirmation_key, cripto::ByteView confermata);

}  // namespace mls
