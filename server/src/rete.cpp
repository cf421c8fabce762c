/*
 * Writes the leading bytes of an address as text, one branch for each address family.
 */
#include "rete.h"

#include <cstdio>

namespace server {

std::string rete_approssimativa(const boost::asio::ip::address& indirizzo) {
    if (indirizzo.is_v6() && !indirizzo.to_v6().is_v4_mapped()) {
        const auto b = indirizzo.to_v6().to_bytes();
        char testo[48];
        std::snprintf(testo, sizeof testo, "%x:%x:%x:%x::/64", b[0] << 8 | b[1], b[2] << 8 | b[3], b[4] << 8 | b[5],
                      b[6] << 8 | b[7]);
        return testo;
    }
    // IPv4-mapped addresses are unwrapped first: their leading 64 bits are all zero, so as IPv6
    // they would all share one network.
    const auto v4 = indirizzo.is_v4() ? indirizzo.to_v4()
                                      : boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, indirizzo.to_v6());
    const auto b = v4.to_bytes();
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + ".x";
}

}  // namespace server
