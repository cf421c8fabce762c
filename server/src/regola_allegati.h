// When an attachment blob is deleted. A blob is meant for `destinatari` devices besides the
// uploading one (the sender counts its group's members' devices): it waits until that many
// devices fetched it, and also every device registered now to the accounts that fetched it
// and every other device of the uploader's account, since a device list may have grown
// since the upload. From then it is kept one day more, so that a device that crashed after
// fetching can fetch it again. A blob that never gets there goes 30 days after its upload.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace server {

inline constexpr std::int64_t tenuta_dopo_presa_ms = 24LL * 3600 * 1000;
inline constexpr std::int64_t durata_allegato_ms = 30 * tenuta_dopo_presa_ms;

// `dispositivi_presi`: the devices besides the uploading one that fetched it; `mancanti()`:
// the devices above that have not. Those are counted only once enough devices fetched it,
// as counting them costs a search per device.
inline bool preso_da_tutti(std::int64_t destinatari, std::int64_t dispositivi_presi,
                           const std::function<std::int64_t()>& mancanti) {
    return dispositivi_presi >= destinatari && mancanti() == 0;
}

// The time a blob goes, given when it was first found fetched by all, if it was.
inline std::int64_t scadenza_allegato(std::int64_t creato, std::optional<std::int64_t> preso_da_tutti_alle) {
    return preso_da_tutti_alle ? *preso_da_tutti_alle + tenuta_dopo_presa_ms : creato + durata_allegato_ms;
}

}  // namespace server
