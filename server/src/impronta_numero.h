// The fingerprint of a phone number, by which an address book finds accounts without
// sending the numbers themselves: the clients' own function, over the number as stored.
#pragma once

#include <string>
#include <string_view>

#include "database.h"

namespace server {

std::string impronta_numero(std::string_view numero);

// Gives every account that has a number but no fingerprint its fingerprint (SQLite has
// no SHA-256: rows from before the column, or written by an older server).
void completa_impronte(Database& db);

}  // namespace server
