// Access tokens for the meeting server: JWTs signed with HMAC-SHA256 under the secret this
// server shares with it, in the claims a LiveKit server reads (issuer = API key, subject =
// identity, a `video` grant for one room).
#pragma once

#include <cstdint>
#include <string>

namespace server {

struct ConfigRiunioni {
    std::string url;       // the meeting server's ws(s) origin, as clients connect to it
    std::string chiave;    // the API key
    std::string segreto;   // the API secret; empty: calls are off on this server
    std::int64_t durata_s = 6 * 3600;
};

struct Ammissione {
    std::string identita;  // "<account>~<device>", "__schermo" or "__spett" appended
    std::string stanza;    // the call id
    bool pubblica = true;  // may publish media and data (never a spectator)
};

std::string gettone_riunioni(const ConfigRiunioni& config, const Ammissione& ammissione, std::int64_t adesso_s);

}  // namespace server
