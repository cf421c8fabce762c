#include "sincronizzazione/manutenzione.h"

#include "contatti/privacy.h"
#include "nucleo/nucleo.h"
#include "profilo_mls/gruppi_in_sospeso.h"
#include "profilo_mls/pacchetti.h"

namespace manutenzione {

void passo(Sessione& s) {
    if (!s.stato().token) return;
    gruppi_mls::riprova_in_sospeso(s);
    // Changes of the contact set reach the server's group rule; the principal keeps it.
    if (!s.stato().dispositivo) contatti::invia_regola_gruppi(s);
    try {
        pacchetti::controlla(s);
    } catch (const ErroreChiamata&) {
        // no answer now: the check was not recorded, so the next pass runs it
    }
}

}  // namespace manutenzione
