// The approximate network of a client, shown to the principal when it approves a link:
// the address without its host part (/24 for IPv4, /64 for IPv6).
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>

namespace server {

std::string rete_approssimativa(const boost::asio::ip::address& indirizzo);

}  // namespace server
