// Phone numbers as the core sends and stores them and the server accepts them: "+" and 7
// to 15 digits, the first not 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

bool numero_valido(std::string_view numero);  // already in that form

// Keeps "+" and digits, "00" becomes "+", no prefix means "+39".
std::optional<std::string> normalizza_numero(std::string_view testo);

// The same, or ErroreChiamata("Numero non valido", 400).
std::string numero_richiesto(std::string_view testo);
