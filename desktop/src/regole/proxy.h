// The proxy address the user sets for the web view: checked and normalised
// before it is saved, shown back to the page without its password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvena::desktop {

struct EsitoProxy {
    bool vuoto = false;       // nothing but white space: no proxy
    std::string indirizzo;    // the normalised address, when it passes
    std::string errore;       // the broken rule's text for the page, when it does not
};

EsitoProxy normalizza_proxy(std::string_view testo);

// The password, if any, shown as "•••".
std::string forma_visibile(std::string_view normalizzato);

struct PartiProxy {
    std::string schema;    // "http" or "socks5"
    std::string utente;
    std::string password;
    std::string host;      // without IPv6 brackets
    std::string porta;
};

// The pieces of an address that passes the rules; nullopt for any other text.
std::optional<PartiProxy> parti_proxy(std::string_view normalizzato);

// The normalised address made of those pieces, with or without the password.
std::string indirizzo_di(const PartiProxy& parti, bool con_password);

}  // namespace orvena::desktop
