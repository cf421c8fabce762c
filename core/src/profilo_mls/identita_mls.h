// Who a member is inside MLS: the identity string of the basic credential (the account
// id alone on the principal device; account, device, account key and certificate on a
// linked one), the signing key kept in the MLS key store, and reading a leaf back.
#pragma once

#include <optional>
#include <string>

#include "archivio/mls_store.h"
#include "archivio/stato_nucleo.h"
#include "mls/validazione.h"

namespace identita {

using cripto::Bytes;
using cripto::ByteView;

// An account id as the server issues them: 1 to 64 letters, digits, '-' or '_', so it is
// safe in a path or URL. Ids from the server or a peer are checked before use.
bool account_valido(std::string_view id);

// The device's signing seed (Ed25519); "identità mancante" when absent.
Bytes seme_firma(const archivio::MlsKeyStore& mls);
bool ha_seme_firma(const archivio::MlsKeyStore& mls);
void salva_seme_firma(archivio::MlsKeyStore& mls, ByteView seme);

// The bytes the account key signs for a linked device's certificate.
Bytes messaggio_certificato(std::string_view account, std::string_view dispositivo, ByteView chiave_firma_mls);

// The account key: the principal's own signing key, which a linked device received.
const std::optional<Bytes>& chiave_account(const archivio::StatoNucleo& stato);

// This device's credential; "account mancante" without an account id.
mls::Credential credenziale(const archivio::StatoNucleo& stato);

struct MembroLetto {
    std::string account;
    std::string dispositivo;  // "-" for the principal device
    Bytes chiave_account;     // what key-change checks and safety numbers use
};

// A leaf's credential with the leaf's signature key; nullopt when it names no account.
std::optional<MembroLetto> leggi_membro(const mls::Credential& credenziale, ByteView chiave_firma_foglia);

// The groups' Authentication Service: every leaf that enters a group (Add, Update, commit
// path, a Welcome's tree) must read as a member, and a leaf may be replaced only by one
// of the same account, device and account key.
std::shared_ptr<const mls::Autenticazione> autenticazione();

}  // namespace identita
