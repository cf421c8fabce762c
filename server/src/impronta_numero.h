// Number fingerprints (the clients' own `contatti::impronta_numero`, over the number as
// stored), by which an address book finds accounts without sending the numbers.
#pragma once

#include "database.h"

namespace server {

// Gives every account that has a number but no fingerprint its fingerprint (SQLite has
// no SHA-256: rows from before the column, or written by an older server).
void completa_impronte(Database& db);

}  // namespace server
