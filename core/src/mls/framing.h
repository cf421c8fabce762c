// Message framing (RFC 9420, section 6): signing content, PublicMessage with its
// membership tag, and PrivateMessage with sender-data encryption and padding.
#pragma once

#include <stdexcept>

#include "cripto/random.h"
#include "mls/secret_tree.h"
#include "mls/trascrizione.h"

namespace mls {

// A message that fails a check of the framing: bad signature, tag, padding, decryption.
class ErroreFraming : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// SignWithLabel over FramedContentTBS; the group context enters for member senders.
Bytes firma_contenuto(cripto::ByteView signature_seed, FormatoMessaggio formato, const FramedContent& content,
                      const GroupContext& contesto);
// `codificato`, when given, is the FramedContent already encoded (a large commit is then
// encoded once for the signature and the transcript).
bool firma_valida(cripto::ByteView signature_key, const AuthenticatedContent& content, const GroupContext& contesto,
                  const Bytes* codificato = nullptr);

// Proposals and commits only: application data never travels as a PublicMessage.
PublicMessage proteggi_pubblico(const AuthenticatedContent& content, cripto::ByteView membership_key,
                                const GroupContext& contesto);
// Checks the membership tag (member senders) and returns the content; the signature is
// checked by the caller, who knows the sender's key.
AuthenticatedContent apri_pubblico(const PublicMessage& message, cripto::ByteView membership_key,
                                   const GroupContext& contesto);

PrivateMessage proteggi_privato(const AuthenticatedContent& content, SecretTree& segreti,
                                cripto::ByteView sender_data_secret, std::size_t blocco_padding,
                                cripto::RandomSource& casuale = cripto::system_random());
// Decrypts with the key of the sender's generation; the ratchet step stays in `passo`
// for the caller to confirm once the content is authenticated.
struct PrivatoAperto {
    AuthenticatedContent contenuto;
    SecretTree::Passo passo;
    Bytes codificato;  // the FramedContent as encoded, for its signature and transcript
};
PrivatoAperto apri_privato_provvisorio(const PrivateMessage& message, const SecretTree& segreti,
                                       cripto::ByteView sender_data_secret);
// The same, confirming the ratchet step at once.
AuthenticatedContent apri_privato(const PrivateMessage& message, SecretTree& segreti,
                                  cripto::ByteView sender_data_secret);

}  // namespace mls
