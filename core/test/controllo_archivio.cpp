// Every test program checks each save that copies unchanged chats against a whole one.
#include "archivio/archivio.h"

namespace {
const bool acceso = [] {
    archivio::controlla_copie(true);
    return true;
}();
}  // namespace
