/*
 * Exports the media key of a chat call from the chat's MLS group, and draws a random key for a
 * link call.
 */
#include "chiamate/chiave.h"

#include "cripto/encoding.h"
#include "messaggi/busta.h"
#include "nucleo/nucleo.h"

namespace chiamate {

json::object chiave_chat(Sessione& s, const json::object& chat, const std::string& cid) {
    const auto gruppo = messaggi::gruppo_della_chat(s, chat);
    if (!gruppo) throw ErroreChiamata(messaggi::fuori_dalla_chat, 409);
    const auto chiave = gruppo->esporta("orvena-chat/chiamata", cripto::as_bytes(cid), 32);
    // The exported key belongs to this epoch, so both travel together; epoch 35, for example,
    // gives index 3.
    const auto epoch = gruppo->epoca();
    return json::object{{"cid", cid},
                        {"chiave", cripto::to_base64(chiave)},
                        {"indice", static_cast<std::int64_t>(epoch % 16)},
                        {"epoch", static_cast<std::int64_t>(epoch)}};
}

std::string nuova_chiave_link(Sessione& s) { return cripto::to_base64url(s.nucleo().casuale().bytes(32)); }

}  // namespace chiamate
