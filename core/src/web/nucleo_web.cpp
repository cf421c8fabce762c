#include "web/nucleo_web.h"

#include "nucleo/operazioni.h"

NucleoWeb::NucleoWeb(std::string_view server, Ambiente ambiente)
    : nucleo_(Nucleo::apri("web", cripto::Bytes(32, 0), server, ambiente)) {}

std::string NucleoWeb::chiama(std::string_view metodo, std::string_view args) {
    // Typed-only operations are not in this table: they answer as unknown names do.
    const VoceMetodo* voce = trova_metodo(metodo);
    if (voce == nullptr) return risposta_errore(testi::metodo_sconosciuto, 0);
    try {
        return voce->esegui(*nucleo_, Argomenti(args));
    } catch (const std::exception& errore) {
        return risposta_errore(errore.what(), 0);
    }
}
