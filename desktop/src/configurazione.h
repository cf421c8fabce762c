#pragma once
// Start-up configuration: the command line, the per-user folders and the chat server.
#include <QString>
#include <QStringList>

namespace orvena::desktop {

struct Configurazione {
    bool nascosta = false;
    QString server;             // the chat server's origin, as scheme://host[:port]
    QStringList link;           // links given at launch
    QString cartella_dati;      // settings: proxy.txt, avvio-impostato
    QString cartella_profilo;   // the web view's persistent profile
};

// A plain https origin, or http on this computer's loopback; empty when the text is not
// one (it ends up in the page's security policy, so nothing else may pass).
QString origine_valida(const QString& testo);

// Reads the command line (--nascosta, --server URL, links) and, for the server,
// the file orvena-chat.conf ("server=URL") in the settings folder.
// Throws std::runtime_error with an Italian text for an unusable server.
Configurazione leggi_configurazione(const QStringList& argomenti);

}  // namespace orvena::desktop
