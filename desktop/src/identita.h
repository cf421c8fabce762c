#pragma once
// Who the program is: names used for windows, folders, the credential store and links.
namespace orvena::desktop {

inline constexpr const char* nome_prodotto = "Orvena Chat";
inline constexpr const char* versione = "0.19.3";
// Names the per-user folders, the credential-store service and the link registration.
inline constexpr const char* identificatore = "eu.orvena.chat";
inline constexpr const char* schema_link = "divodidira";
// Where the Debian package puts the program (scripts/pacchetto.sh).
inline constexpr const char* programma_installato = "/usr/bin/orvena-chat";
// The app's own secure scheme and host: the page's origin is orvena://app.
inline constexpr const char* schema_app = "orvena";
inline constexpr const char* host_app = "app";
inline constexpr const char* origine_app = "orvena://app";
inline constexpr const char* server_predefinito = "http://127.0.0.1:8470";

}  // namespace orvena::desktop
