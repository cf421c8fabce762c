// The account security code: 30 digits that every device of the account computes from the
// account id and the account key, so the user can check that a device is really theirs.
#pragma once

#include <string>
#include <string_view>

#include "cripto/bytes.h"
#include "nucleo/chiamata.h"

class Sessione;

namespace collega {

inline constexpr const char* prefisso_qr_account = "DIVODIDIRA:ACCOUNT:V1:";

struct CodiceAccount {
    std::string numero;  // six groups of five digits separated by spaces
    std::string qr;
};

CodiceAccount calcola_codice_account(std::string_view account, cripto::ByteView chiave_account);

json::value codice_account(Sessione& s, const Dati& d);
json::value confronta_codice_account(Sessione& s, const Dati& d);

}  // namespace collega
