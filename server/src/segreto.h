// The server's secret: the HMAC key of challenges and SMS codes. It is kept out of the
// database, so that a copy of the database alone cannot forge challenges or test codes.
#pragma once

#include <string>

#include "cripto/bytes.h"
#include "database.h"

namespace server {

// From ORVENA_SEGRETO_SERVER (64 hexadecimal digits) when it is set, else from the 0600
// file `file_dati` + ".segreto", made at the first start; a secret that an older database
// still holds moves into that file and leaves the database.
cripto::Bytes carica_segreto(const std::string& file_dati, Database& db);

}  // namespace server
