// Delivery receipts: a pass notes the messages it stored and the next pass posts the
// receipts, once the archive that holds those messages has been written. In groups of
// more than 32 members a receipt goes to the messages' authors only.
#pragma once

#include <string>

class Sessione;

namespace sincronizzazione {

inline constexpr std::size_t gruppo_grande = 32;

void annota_ricevuta(Sessione& s, const std::string& chat, const std::string& id);
// What cannot go for lack of an answer stays for the next pass.
void invia_ricevute(Sessione& s);

}  // namespace sincronizzazione
