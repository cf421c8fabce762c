// Reading an attachment: the clear copy when this device has it, else the ciphertext
// (fetched ahead into the memory cache, or downloaded now outside the archive lock),
// decrypted, checked against the fingerprint the message carried, and kept. A view-once
// file from someone else is shown once and not kept.
#pragma once

#include <string>

#include "archivio/stato_nucleo.h"
#include "cripto/bytes.h"
#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace allegati {

inline constexpr const char* gia_aperto = "Già aperto: si poteva vedere una volta sola.";
inline constexpr const char* tolto_per_spazio = "File tolto dal telefono per liberare spazio.";
inline constexpr const char* da_caricare = "File dell'archivio da caricare";

// The clear copy of an upload when this device holds it; nullptr when it does not. A copy
// the host keeps outside memory throws ErroreChiamata(da_caricare) with `carica` naming the
// file: the host loads it and repeats the call.
const cripto::Bytes* copia_locale(Sessione& s, const std::string& aid);

// `chat`, `messaggio` → `mime`, `nome`, `dati` (Base64).
std::string leggi_allegato(Nucleo& n, const Argomenti& a);

// Whether the download settings fetch this kind by themselves on this network.
bool scaricato_da_solo(const archivio::StatoNucleo& stato, const std::string& tipo, bool wifi);

// Downloads a ciphertext into the memory cache, outside the lock; a failure is left for
// the reader to retry.
void scarica_in_anticipo(Nucleo& n, const std::string& aid, const std::string& token);

}  // namespace allegati
