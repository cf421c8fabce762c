// Who may do what in a conversation: the one place that decides it, for the sender
// before it sends and for every receiver before it applies. Everyone who applies the
// same sequence of commits and settings reaches the same answers.
#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mls/gruppo.h"

namespace conversazioni {

namespace json = boost::json;

inline constexpr const char* solo_admin = "Solo gli amministratori del gruppo possono farlo.";
inline constexpr const char* solo_admin_foto = "Solo l'admin può cambiare la foto del gruppo";
inline constexpr const char* argomento_chiuso = "In questo argomento chiuso possono scrivere solo gli amministratori.";
inline constexpr const char* solo_admin_scrivono = "In questo gruppo possono scrivere solo gli amministratori.";
inline constexpr const char* solo_admin_media = "In questo gruppo foto, video, file e sondaggi li mandano solo gli amministratori";
inline constexpr const char* commento_vietato = "In questo canale non si può inviare questo commento.";
inline constexpr const char* commenti_solo_canali = "I commenti si possono inviare solo nei canali.";
inline constexpr const char* fissa_solo_admin = "Solo gli amministratori possono fissare i messaggi in questo gruppo.";

// A member account with its leaves, in the group's order.
struct MembroGruppo {
    std::string account;
    std::vector<mls::LeafIndex> foglie;  // ascending
    std::int64_t ingresso = 0;           // epoch of the Add that brought it in (0: founder or not known)
};

bool e_gruppo(const json::object& chat);

// The order of the group: by the epoch of the Add that brought each account in (the chat's
// `ingressi`), then by its first leaf. MLS reuses blank leaves, so a leaf alone says
// nothing of how long a member has been there.
std::vector<MembroGruppo> ordine_membri(const json::object& chat, const std::vector<mls::Membro>& membri);
std::vector<MembroGruppo> ordine_membri(const json::object& chat, const mls::Gruppo& gruppo);

// The chat's `admin` list, or, when it is empty, the oldest member.
std::vector<std::string> amministratori(const json::object& chat, const std::vector<MembroGruppo>& ordine);
bool e_admin(const json::object& chat, const std::vector<MembroGruppo>& ordine, const std::string& account);

// The rights the settings restrict. In a one-to-one chat everybody has them all.
enum class Diritto {
    info,        // name, picture, description, timer
    aggiungere,  // add people
    togliere,    // remove people
    impostare,   // the other settings, admins and topics
};
bool ha_diritto(const json::object& chat, const std::vector<MembroGruppo>& ordine, const std::string& account,
                Diritto diritto);

// A payload `account` sends to the chat: nullopt when the group's rules allow it, else the
// sender's refusal text. Receivers drop whatever this refuses.
std::optional<std::string> rifiuto_payload(const json::object& chat, const std::vector<MembroGruppo>& ordine,
                                           const std::string& account, const json::object& payload);

// Whether this device is the one that acts when one device must act for the group: the
// lowest leaf of the first account in the group's order among `candidati`.
bool tocca_a(const std::vector<MembroGruppo>& ordine, const std::vector<std::string>& candidati,
             mls::LeafIndex foglia);

// The member record of an account; nullptr when it is not in the group.
const MembroGruppo* membro(const std::vector<MembroGruppo>& ordine, const std::string& account);

}  // namespace conversazioni
