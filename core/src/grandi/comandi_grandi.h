// Large files: an upload is a job kept in the account record (`grandi`), fed one piece per
// call and finished by the "allegato" message that carries the key, the nonce prefix and
// the pieces' fingerprints; any device of the chat then fetches and checks pieces one at a
// time. The commands run outside the archive lock and take it only around their records,
// so a piece on the network holds up nothing else.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;

namespace grandi {

std::string inizia(Nucleo& n, const Dati& d);         // grande_inizia
std::string pezzo(Nucleo& n, const Dati& d);          // grande_pezzo
std::string fine(Nucleo& n, const Dati& d);           // grande_fine
std::string stato(Nucleo& n, const Dati& d);          // grande_stato
std::string annulla(Nucleo& n, const Dati& d);        // grande_annulla
std::string in_corso(Nucleo& n, const Dati& d);       // grandi_in_corso
std::string pezzo_scarica(Nucleo& n, const Dati& d);  // grande_pezzo_scarica
// Local files, for native hosts; the web core answers "Usa i comandi a pezzi nel browser".
std::string invia_file(Nucleo& n, const Dati& d);     // grande_invia_file
std::string scarica(Nucleo& n, const Dati& d);        // grande_scarica
std::string salva(Nucleo& n, const Dati& d);          // grande_salva

}  // namespace grandi
