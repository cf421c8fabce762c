#pragma once
// Start-up configuration: the command line, the per-user folders and the chat server.
#include <QString>
#include <QStringList>

namespace orvena::desktop {

struct Configurazione {
    bool nascosta = false;
    QString server;             // the chat server's origin, as scheme://host[:port]
    QString riunioni;           // the meeting server's wss origin; empty: none configured
    QString social;             // the social server's https origin; empty: none configured
    QString aggiornamenti;      // the update server's https origin
    QStringList link;           // links given at launch
    QString cartella_dati;      // settings: proxy.txt, avvio-impostato
    QString cartella_profilo;   // the web view's persistent profile
};

// A plain origin with the secure scheme (https, or wss for the meeting server), or the
// plain one (http, ws) on this computer's loopback; empty when the text is not one (it
// ends up in the page's security policy, so nothing else may pass).
QString origine_valida(const QString& testo, const QString& sicuro = "https", const QString& locale = "http");

// Reads the command line (--nascosta, --server URL, --riunioni URL, --social URL,
// --aggiornamenti URL, links) and, for what it does not give, the file orvena-chat.conf
// ("server=URL", "riunioni=URL", "social=URL", "aggiornamenti=URL") in the settings folder;
// the update server defaults to the one the build names.
// Throws std::runtime_error with an Italian text for an unusable server.
Configurazione leggi_configurazione(const QStringList& argomenti);

// The switches that take a value ("--server URL" or "--server=URL").
inline const QStringList opzioni_con_valore{"server", "riunioni", "social", "aggiornamenti"};

}  // namespace orvena::desktop
