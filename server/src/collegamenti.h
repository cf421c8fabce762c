// Pending device links: created by a new device with the hash of its link token, decided
// once by the account's principal. Approving creates the device, whose bearer token is the
// link token, so its later requests authenticate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cripto/bytes.h"
#include "magazzino.h"

namespace server {

// A decided link stays readable this long after its expiry, and an approved device that
// has not used its token by then is dropped.
inline constexpr std::int64_t margine_collegamento_ms = 600000;

struct Collegamento {
    std::string cid;
    cripto::Bytes token_hash;
    std::string rete;
    std::int64_t scade;
    std::string stato;  // "attesa", "negato", "approvato"
    std::optional<std::string> account, dispositivo, pacchetto;
};

struct NuovoDispositivo {
    std::string id;
    std::string nome;
    std::string tipo;
};

enum class EsitoDecisione { fatto, sconosciuto, scaduto, gia_deciso, troppi, id_in_uso };

// `fatto` when the link is pending and in time, else why it cannot be decided.
EsitoDecisione decidibile(const std::optional<Collegamento>& c, std::int64_t adesso);

class Collegamenti {
public:
    explicit Collegamenti(Magazzino& magazzino) : magazzino_(magazzino), db_(magazzino.database()) {}

    // A new pending link; nullopt when the token hash is already a link's or a device's.
    std::optional<std::string> crea(std::span<const std::uint8_t> token_hash, const std::string& rete,
                                    std::int64_t durata_ms);
    std::optional<Collegamento> leggi(const std::string& cid);
    // How many linked devices hold a slot (Magazzino::dispositivi_collegati).
    std::int64_t collegati(const std::string& account);

    // Decided once; the very same decision again answers as the first time did, so that a
    // principal whose answer was lost can repeat it.
    EsitoDecisione approva(const std::string& cid, const std::string& account, const NuovoDispositivo& d,
                           const std::string& pacchetto, std::int64_t massimo);
    EsitoDecisione nega(const std::string& cid);

    // Forgets links past their expiry and margin.
    void elimina_scaduti();

private:
    Magazzino& magazzino_;
    Database& db_;
};

}  // namespace server
