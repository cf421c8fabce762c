// The dispatch tables. Adding an operation is one entry in a table plus its function.
#pragma once

#include <string>
#include <string_view>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

struct VoceMetodo {
    std::string_view nome;
    std::string (*esegui)(Nucleo&, const Argomenti&);
};

// Commands run either under the archive lock (`bloccato`), or on their own sequence
// that releases it while they wait on the network (`fuori`).
struct VoceComando {
    std::string_view nome;
    json::value (*bloccato)(Sessione&, const Dati&);
    std::string (*fuori)(Nucleo&, const Dati&);
};

// Methods of the web facade.
const VoceMetodo* trova_metodo(std::string_view nome);
// Methods that exist only on the typed interface of native hosts.
const VoceMetodo* trova_metodo_tipizzato(std::string_view nome);
const VoceComando* trova_comando(std::string_view nome);
