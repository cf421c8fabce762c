// Conversations as MLS groups on the chat server: the profile every group uses, creating a
// group with the key packages of its members, commits that the server orders (first one
// per group and epoch wins), Welcome delivery, and joining from a Welcome.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archivio/stato_nucleo.h"
#include "mls/gruppo.h"

class Sessione;

namespace gruppi_mls {

using cripto::Bytes;

inline constexpr const char* gruppo_cambiato = "Il gruppo è cambiato nel frattempo: riprova tra un attimo.";
// More than one operation sends (200 scheduled messages at most).
inline constexpr std::uint32_t generazioni_di_margine = 256;
// How far ahead a received generation may be. Every start of a device moves its sending
// keys the margin on, written or not, so a device started 128 times without writing in a
// group is that far ahead; a limit of 1,000 dropped its message after four starts. The
// cost of a jump is one hash chain step per generation.
inline constexpr std::uint32_t generazioni_accettate = 1u << 15;

mls::Politica profilo();

// 'D' for a one-to-one chat, 'G' for every other conversation, then 16 random bytes.
Bytes nuovo_id(char tipo, cripto::RandomSource& casuale);

// Creates the group with one key package per device of each account (and of this
// account's other devices), merges at once, saves it with its Welcome noted, then sends
// the Welcome (kept for the next pass when the server does not take it now).
mls::Gruppo crea(Sessione& s, char tipo, const std::vector<std::string>& altri);

// The same with the others' key packages already fetched (`account`: whose they are).
// `registra` runs once the group exists, before the save that keeps it: what it writes
// into the state is saved with the group, before the Welcome goes out.
struct Aggiunte {
    std::vector<mls::KeyPackage> pacchetti;
    std::vector<std::string> account;
};
mls::Gruppo crea(Sessione& s, char tipo, Aggiunte altri,
                 const std::function<void(const mls::Gruppo&)>& registra = {});

// A membership change the server orders: the commit is posted to `destinatari` (this
// account is added), with the accounts it removes entirely as `tolti`. It is recorded
// before the post (gruppi_in_sospeso.h): accepted, it is merged and saved; refused for
// good, discarded and saved, with a 409 turned into the group-changed text; with the
// outcome unknown the error is thrown and the commit kept, to be posted again first at
// the next operation on the group. Added accounts then get the Welcome; with
// `dispositivo` only that device of this account gets it (a newly linked device). True
// when the Welcome went out (or there was none); one not yet taken waits in the state.
bool commit(Sessione& s, mls::Gruppo& gruppo, const std::vector<std::string>& destinatari,
            const std::vector<mls::KeyPackage>& aggiunte, const std::vector<mls::LeafIndex>& rimozioni,
            const std::vector<std::string>& account_aggiunti,
            const std::optional<std::string>& dispositivo = std::nullopt);

// A group of the key store, read with the profile's Authentication Service; a commit or
// Welcome of this device still pending for it is settled first, when the server answers.
std::optional<mls::Gruppo> carica(Sessione& s, cripto::ByteView group_id);

// When a core opens the archive, every group's own sending keys move
// `generazioni_di_margine` on, and the archive is saved (the host keeps it before the
// next call). Messages posted after the archive was last kept (the process died before
// the host wrote it) used generations this copy does not know of; this way none is ever
// used twice.
void salta_all_apertura(Sessione& s);

// The accounts of a group's members (each once) and the leaves of one device.
std::vector<std::string> account_dei_membri(const mls::Gruppo& gruppo);
std::vector<mls::LeafIndex> foglie_di(const mls::Gruppo& gruppo, const std::string& account,
                                      const std::string& dispositivo);

// The MLS group ids of the account's chats (their `gruppi`), each once.
std::vector<Bytes> delle_chat(const archivio::StatoNucleo& stato);

// An MLS message from the queue: only PrivateMessage and Welcome are taken, anything else
// (plaintext handshakes, key packages, group info) is refused as nullopt, by its first
// four bytes, before the rest is decoded.
std::optional<mls::MLSMessage> messaggio_ammesso(cripto::ByteView dati);

// Joins when one of this device's key packages opens the Welcome, then tops up the key
// packages if the server holds few; nullopt otherwise (a Welcome for another device of
// the account). A Welcome for a group this device already
// holds is refused (mls::ErroreGruppo) and leaves that group and the key package as they were.
std::optional<mls::Gruppo> entra(Sessione& s, const mls::Welcome& welcome);

}  // namespace gruppi_mls
