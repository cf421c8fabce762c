/*
 * Builds a signed JWT in compact form: the header and the claims are each serialized and
 * base64url-encoded, joined with a dot, and followed by the HMAC-SHA256 of that text.
 */
#include "gettone_riunioni.h"

#include <boost/json.hpp>

#include "cripto/encoding.h"
#include "cripto/hash.h"

namespace server {

namespace json = boost::json;

std::string gettone_riunioni(const ConfigRiunioni& config, const Ammissione& a, std::int64_t adesso_s) {
    const json::object intestazione{{"alg", "HS256"}, {"typ", "JWT"}};
    // Joining and subscribing are granted to everyone admitted; a.pubblica decides over media and
    // data alone.
    const json::object permessi{{"room", a.stanza},
                                {"roomJoin", true},
                                {"canSubscribe", true},
                                {"canPublish", a.pubblica},
                                {"canPublishData", a.pubblica},
                                {"canUpdateOwnMetadata", true}};
    // Times are in seconds; starting 10 seconds early tolerates a meeting server whose clock runs
    // slightly behind.
    const json::object corpo{{"iss", config.chiave},
                             {"sub", a.identita},
                             {"nbf", adesso_s - 10},
                             {"exp", adesso_s + config.durata_s},
                             {"video", permessi}};
    const auto parte = [](const json::object& o) { return cripto::to_base64url(cripto::as_bytes(json::serialize(o))); };
    // The signature covers exactly these characters, so the same string is signed and sent, not
    // serialized twice.
    const std::string firmato = parte(intestazione) + "." + parte(corpo);
    return firmato + "." +
           cripto::to_base64url(cripto::hmac_sha256(cripto::as_bytes(config.segreto), cripto::as_bytes(firmato)));
}

}  // namespace server
