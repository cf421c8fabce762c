// Key packages: publishing batches of this device's, and fetching and checking those of
// an account before adding it to a group.
#pragma once

#include <string>
#include <vector>

#include "mls/key_package.h"

class Sessione;

namespace pacchetti {

inline constexpr const char* irraggiungibile = "Il contatto non è raggiungibile in questo momento.";
inline constexpr std::size_t per_lotto = 30;
inline constexpr std::int64_t soglia = 9;  // refill when the server holds this many or fewer
inline constexpr std::int64_t anticipo_s = 3600;
inline constexpr std::int64_t durata_s = 7257600;  // 84 days

inline constexpr std::int64_t controllo_ogni_s = 3600;
inline constexpr std::int64_t sostituisci_prima_s = 7 * 86400;  // a batch this close to its end is replaced whole

// Unless forced, asks the server how many it still holds first. The private parts are
// saved before the upload, so nothing handed out can be unopenable; those of replaced
// packages stay, for a Welcome made with one already handed out. The end of the oldest
// batch on the server is kept in `rinnovi`.
void rifornisci(Sessione& s, bool forzato, bool sostituisci = false);

// The synchronisation pass's check, at most hourly: a batch near its end is replaced
// whole, a pool at or below the threshold topped up (also one never filled, as on a
// linked device whose first upload failed).
void controlla(Sessione& s);

struct PacchettoDi {
    mls::KeyPackage kp;
    std::string dispositivo;  // "-" for the principal device
    cripto::Bytes chiave_account;
};

// One checked key package per device of the account; "Il contatto non è raggiungibile in
// questo momento." (404) when none is usable.
std::vector<PacchettoDi> di_account(Sessione& s, const std::string& account, bool per_gruppo);

// Up to `n` checked key packages of one device of this account, signed with the key the
// device showed when it was approved; fewer (even none) when the server has fewer.
std::vector<mls::KeyPackage> del_dispositivo(Sessione& s, const std::string& dispositivo, std::size_t n,
                                             cripto::ByteView chiave_firma);

}  // namespace pacchetti
