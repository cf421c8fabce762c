// What a synchronisation pass does besides reading the queue: group posts left pending by
// lost answers go again, and the key-package check runs (hourly at most).
#pragma once

class Sessione;

namespace manutenzione {

// Nothing here stops the pass: what fails now is tried again at the next one.
void passo(Sessione& s);

}  // namespace manutenzione
