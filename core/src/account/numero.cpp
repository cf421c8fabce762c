/*
 * Reduces free-form phone text to one canonical string: it filters characters, rewrites the
 * prefix, then validates the result. numero_richiesto turns a refusal into an error.
 */
#include "account/numero.h"

#include <algorithm>

#include "nucleo/chiamata.h"

bool numero_valido(std::string_view numero) {
    if (!numero.starts_with('+')) return false;
    const std::string_view cifre = numero.substr(1);
    return cifre.size() >= 7 && cifre.size() <= 15 && cifre.front() != '0' &&
           std::all_of(cifre.begin(), cifre.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> normalizza_numero(std::string_view testo) {
    std::string n;
    for (char c : testo)
        if (c == '+' || (c >= '0' && c <= '9')) n.push_back(c);
    // "0039 333 1234567" becomes "+393331234567"; "333 1234567" gains "+39" below and ends the
    // same.
    if (n.starts_with("00")) n.replace(0, 2, "+");
    if (!n.starts_with('+')) n.insert(0, "+39");
    // A "+" left in the middle, as in "33+31234567", is refused here.
    if (!numero_valido(n)) return std::nullopt;
    return n;
}

std::string numero_richiesto(std::string_view testo) {
    auto n = normalizza_numero(testo);
    if (!n) throw ErroreChiamata("Numero non valido", 400);
    return *n;
}
