// A group's picture: setting it (encrypted on the photo store, the reference in a
// "foto_gruppo" payload) and applying one received.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace conversazioni {

std::string imposta_foto_gruppo(Nucleo& n, const Argomenti& a);

// A received "foto_gruppo" (the sender's right already checked): the picture is fetched
// and kept, or removed with a null reference; `chi` names the sender in the line.
void applica_foto_gruppo(Sessione& s, const std::string& chat_id, const std::string& chi,
                         const boost::json::object& payload);

}  // namespace conversazioni
