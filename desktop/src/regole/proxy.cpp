/*
 * Checks a typed proxy address and rebuilds it in one normal form, then offers a masked form, its
 * separate pieces and the way back from pieces to text. The checks run from the whole text to its
 * parts: length and characters, scheme, credentials, host, port. The result carries an address, an
 * error text or the empty flag. Splitting into pieces runs the same checks again, so it also
 * accepts text that was not normalised before.
 */
#include "regole/proxy.h"

#include "regole/utf8.h"

namespace orvena::desktop {

namespace {

constexpr std::size_t max_bytes = 300;
constexpr std::string_view separator = "://";

bool control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Text that is not UTF-8 is refused here too: it cannot be a typed address.
bool clean(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // Each step covers one whole character, so white space is also found in its multi-byte
        // forms, such as U+00A0.
        utf8::Step s = utf8::next(text, pos);
        if (!s.valid || utf8::is_white_space(s.code_point) || control(s.code_point)) return false;
        pos += s.size;
    }
    return true;
}

// Accepts 1 to 65535 in decimal digits alone; a sign or an empty text gives nullopt.
std::optional<unsigned> port_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps the value from overflowing: it is at most 65535 * 10 + 9
        // before a refusal.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return value;
}

// Used only to test for a missing host: "[::1]" gives "::1", while "[]" gives an empty view.
std::string_view without_brackets(std::string_view host) {
    std::size_t begin = host.find_first_not_of("[]");
    if (begin == std::string_view::npos) return {};
    return host.substr(begin, host.find_last_not_of("[]") + 1 - begin);
}

EsitoProxy failure(std::string_view text) {
    EsitoProxy esito;
    esito.errore = text;
    return esito;
}

}  // namespace

EsitoProxy normalizza_proxy(std::string_view testo) {
    // Trimming comes first, so white space around the address counts neither towards the length
    // limit nor as an invalid character.
    std::string_view text = utf8::trim_white_space(testo);
    if (text.empty()) return EsitoProxy{.vuoto = true, .indirizzo = {}, .errore = {}};
    if (text.size() > max_bytes) return failure("Indirizzo del proxy troppo lungo");
    if (!clean(text)) return failure("Indirizzo del proxy non valido");

    std::size_t sep = text.find(separator);
    std::string_view scheme = sep == std::string_view::npos ? text : text.substr(0, sep);
    if (sep == std::string_view::npos || (scheme != "http" && scheme != "socks5" && scheme != "socks5h"))
        return failure("Schema del proxy non valido: usa http:// o socks5://");
    // The web view leaves name resolution to a SOCKS5 proxy anyway.
    if (scheme == "socks5h") scheme = "socks5";

    std::string_view rest = text.substr(sep + separator.size());
    // This covers the credentials too, and even a lone slash after the port is refused.
    if (rest.find_first_of("#/?") != std::string_view::npos)
        return failure("Il proxy non può avere percorso, ricerca o frammento");

    std::string_view user_info, host_port = rest;
    // The last @ separates the credentials, so a password may itself contain one: "u:p@q@h:80" has
    // the user info "u:p@q".
    std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        user_info = rest.substr(0, at);
        if (user_info.empty() || user_info.front() == ':') return failure("Credenziali del proxy non valide");
        host_port = rest.substr(at + 1);
    }

    std::string_view host, port;
    // For "[::1]:1080" the bracket closes at index 4, giving the host "[::1]" and the port "1080".
    if (host_port.starts_with('[')) {
        std::size_t close = host_port.find("]:");
        if (close == std::string_view::npos) return failure("Indirizzo IPv6 del proxy non valido");
        host = host_port.substr(0, close + 1);
        port = host_port.substr(close + 2);
    } else {
        std::size_t colon = host_port.rfind(':');
        if (colon == std::string_view::npos) return failure("Porta del proxy mancante");
        host = host_port.substr(0, colon);
        port = host_port.substr(colon + 1);
        // Splitting "::1:1080" at its last colon leaves the host "::1"; the remaining colon shows
        // an IPv6 address without brackets, where the port would be ambiguous.
        if (host.find(':') != std::string_view::npos)
            return failure("L'indirizzo IPv6 del proxy va tra parentesi quadre");
    }
    if (without_brackets(host).empty()) return failure("Host del proxy mancante");
    std::optional<unsigned> number = port_number(port);
    if (!number) return failure("Porta del proxy non valida");

    std::string address(scheme);
    address += separator;
    if (at != std::string_view::npos) {
        address += user_info;
        address += '@';
    }
    address += host;
    address += ':';
    // Writing the parsed number drops leading zeros, so "0080" becomes "80".
    address += std::to_string(*number);
    EsitoProxy esito;
    esito.indirizzo = std::move(address);
    return esito;
}

// Hides what lies between the first colon of the user info and the last @, so a password
// containing either character is masked whole. Text without a scheme separator, credentials or a
// password comes back unchanged.
std::string forma_visibile(std::string_view normalizzato) {
    std::size_t sep = normalizzato.find(separator);
    if (sep == std::string_view::npos) return std::string(normalizzato);
    std::string_view rest = normalizzato.substr(sep + separator.size());
    std::size_t at = rest.rfind('@');
    if (at == std::string_view::npos) return std::string(normalizzato);
    std::size_t colon = rest.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(normalizzato);

    std::string shown(normalizzato.substr(0, sep + separator.size()));
    shown += rest.substr(0, colon);
    shown += ":•••@";
    shown += rest.substr(at + 1);
    return shown;
}

std::optional<PartiProxy> parti_proxy(std::string_view normalizzato) {
    EsitoProxy esito = normalizza_proxy(normalizzato);
    if (esito.vuoto || !esito.errore.empty()) return std::nullopt;
    // A view into esito, which must outlive it; the fields of parti take their own copies.
    std::string_view address = esito.indirizzo;

    PartiProxy parti;
    std::size_t sep = address.find(separator);
    parti.schema = address.substr(0, sep);
    std::string_view rest = address.substr(sep + separator.size());

    std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user_info = rest.substr(0, at);
        std::size_t colon = user_info.find(':');
        // Without a colon the position is npos, and substr then takes the whole user info as the
        // user name.
        parti.utente = user_info.substr(0, colon);
        if (colon != std::string_view::npos) parti.password = user_info.substr(colon + 1);
        rest = rest.substr(at + 1);
    }

    // The normalised port is the text after the last colon, also after an IPv6 host.
    std::size_t colon = rest.rfind(':');
    parti.porta = rest.substr(colon + 1);
    std::string_view host = rest.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    parti.host = host;
    return parti;
}

// Does no checking of its own. An empty user name leaves out the password as well, and an empty
// password leaves out its colon.
std::string indirizzo_di(const PartiProxy& parti, bool con_password) {
    std::string address = parti.schema;
    address += separator;
    if (!parti.utente.empty()) {
        address += parti.utente;
        if (con_password && !parti.password.empty()) address += ':' + parti.password;
        address += '@';
    }
    // Only an IPv6 host contains a colon, so this restores the brackets that parti_proxy removed.
    const bool ipv6 = parti.host.find(':') != std::string::npos;
    address += ipv6 ? '[' + parti.host + ']' : parti.host;
    address += ':' + parti.porta;
    return address;
}

}  // namespace orvena::desktop
