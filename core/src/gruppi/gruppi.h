// Opening a 1:1 chat, creating groups, and their membership: adding, removing, leaving,
// and the member list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gruppi/chat_gruppo.h"
#include "nucleo/chiamata.h"

class Nucleo;
class Sessione;

namespace conversazioni {

inline constexpr std::size_t max_nome_gruppo = 80;
inline constexpr const char* nome_gruppo_mancante = "Dai un nome al gruppo";  // characters
inline constexpr std::size_t max_membri_richiesta = 1000;

struct EsitoAggiunta {
    std::vector<std::string> aggiunti;
    std::vector<std::string> invitati;      // reached with a private invitation
    std::vector<std::string> non_aggiunti;  // neither added nor reached
};

// The key packages of people to add to a group; those whose privacy refuses the user go
// to `rifiutati`. Any other failure is thrown.
struct Pacchetti {
    std::vector<mls::KeyPackage> pacchetti;
    std::vector<std::string> account;
    std::vector<std::string> rifiutati;
};
Pacchetti raccogli_pacchetti(Sessione& s, const std::vector<std::string>& persone, bool per_gruppo);

// One commit adding the people's devices (and removing `togli`, as for a member who
// restored a backup), ordered by the server; then the Welcome, and the name, timer and
// settings again so that the newcomers have them. Those refused by their privacy rule get
// a private invitation, unless the people `chiesto` to come in themselves. `riga` (with
// "{}" for the names), when given, goes into the chat.
EsitoAggiunta aggiungi(Sessione& s, ChatGruppo& g, const std::vector<std::string>& persone,
                       const std::vector<mls::LeafIndex>& togli, const char* riga, bool chiesto = false);

// Removes every leaf of the accounts in one server-ordered commit; false when none of them
// has a leaf left.
bool togli_account(Sessione& s, ChatGruppo& g, const std::vector<std::string>& account);

// Sends the chat's name, timer and settings again (for newcomers); a failure is left for
// the next change.
void ripeti_per_nuovi(Sessione& s, const ChatGruppo& g);

// Creates a group record for a group just made by this device.
json::object nuovo_record_gruppo(const std::string& gid, const std::string& nome, const std::string& io,
                                 const std::vector<std::string>& aggiunti);

// The people of a JSON array text, without the user, each once: "Scegli almeno una
// persona" when none is left.
std::vector<std::string> persone_da(const std::string& testo_json, const std::string& io);
// A group's name, trimmed and cut; `vuoto` when nothing is left.
std::string nome_gruppo(const std::string& nome, const char* vuoto);

// The 1:1 chat with the contact (its id), made with a new group when there is none.
std::string chat_diretta(Sessione& s, const std::string& contatto, const std::string& nome,
                         const std::optional<std::string>& nome_utente);

std::string apri_chat(Nucleo& n, const Argomenti& a);
std::string crea_gruppo(Nucleo& n, const Argomenti& a);
std::string aggiungi_membri(Nucleo& n, const Argomenti& a);
std::string rimuovi_membro(Nucleo& n, const Argomenti& a);
std::string esci_gruppo(Nucleo& n, const Argomenti& a);
std::string membri(Nucleo& n, const Argomenti& a);

// A group made like `crea_gruppo` (for communities too): the chat id, and who was reached.
struct GruppoCreato {
    std::string id;
    EsitoAggiunta esito;
};
GruppoCreato crea(Sessione& s, const std::string& nome, const std::vector<std::string>& persone, const char* riga);

}  // namespace conversazioni
