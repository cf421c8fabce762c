// Link previews. The core cannot read web pages itself (a worker has no cross-origin
// access), so the desktop host fetches the page and the core only checks what it found
// with the rules every rich object obeys; without a fetched page there is no preview.
#pragma once

#include <string>

#include "nucleo/chiamata.h"

class Nucleo;

namespace messaggi {

// `url`, and `pagina` {titolo, descrizione, sito, immagine} as the host read it.
std::string anteprima_link(Nucleo& n, const Dati& d);

}  // namespace messaggi
