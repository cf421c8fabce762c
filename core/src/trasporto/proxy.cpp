/*
 * Answers the proxy commands: the state is a null proxy, while setting throws and testing returns
 * a 400 error.
 */
#include "trasporto/proxy.h"

#include <boost/json/object.hpp>

namespace trasporto {

json::value proxy_stato(Sessione&, const Dati&) { return json::object{{"proxy", nullptr}}; }

json::value proxy_imposta(Sessione&, const Dati&) { throw ErroreChiamata(proxy_di_sistema, 400); }

std::string proxy_prova(Nucleo&, const Dati&) { return risposta_errore(proxy_di_sistema, 400); }

}  // namespace trasporto
