// Accounts with a phone number, registered as the app does it: challenge, proof of work
// and the SMS code from the development sender's file.
#pragma once

#include <string>

#include "processo_server.h"

// A server that registers numbers quickly.
inline const OpzioniServer con_numeri{.bit_prova = 6, .file_sms = true};

// Asks for a code for `numero` and reads it back.
std::string codice_sms(const ProcessoServer& s, const std::string& numero);
// A new account of `numero`, with `nome` as its user name when not empty.
Credenziali registra_numero(const ProcessoServer& s, const std::string& numero, const std::string& nome = {});
