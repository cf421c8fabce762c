#pragma once
// The update flow: a check 90 s after start and then every 6 hours, or when the user asks
// from the tray; one flow at a time; a found release waits for the user's restart unless
// the window is hidden and nothing would be cut short. A program the package manager
// installed is never replaced: the flow only says that a newer version exists.
#include "aggiornamenti/installazione.h"
#include "regole/rilascio.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvena::desktop {

struct ImpostazioniAggiornamenti {
    QString origine;       // the update server; empty: no server configured
    std::string chiave;    // the base64 of the release signer's public-key file
    QString programma;     // the running program's file
    QString versione;      // the running version
    QString piattaforma;   // "<target>-<arch>", as the manifest and the signature name it
    bool spenti = false;   // ORVENA_NO_AGGIORNAMENTI=1
};

struct AzioniAggiornamenti {
    std::function<bool()> finestra_visibile;
    // Answers later whether a call or a large-file transfer is under way.
    std::function<void(std::function<void(bool)>)> attivita_in_corso;
    std::function<QString(const QString& testo)> notifica;    // error text, empty on success
    std::function<QString(const QString& testo)> testo_menu;  // error text, empty on success
    std::function<void()> riavvia;
};

class Aggiornamenti : public QObject {
public:
    Aggiornamenti(ImpostazioniAggiornamenti impostazioni, AzioniAggiornamenti azioni, QObject* genitore = nullptr);

    void avvia_periodico();
    void cerca(bool manuale);

    // Whether this program is the package manager's to update (not a file the user can replace).
    static bool gestito_da_pacchetti(const QString& programma);

private:
    struct Trovato {
        Rilascio rilascio;
        FirmaVerificata firma;
    };
    using Esito = std::variant<std::optional<Trovato>, QString>;  // none: no update

    void controlla(std::function<void(Esito)> fatto);
    void trovato(Trovato t, bool manuale);
    void rendi_pendente(Trovato t);
    void installa(const Trovato& t);
    void fine();

    ImpostazioniAggiornamenti imp_;
    AzioniAggiornamenti azioni_;
    QNetworkAccessManager rete_;
    QTimer periodico_;
    Installazione installazione_;
    bool in_corso_ = false;
    std::optional<Trovato> pendente_;
    QString annunciata_;  // the version a packaged program last told about
};

}  // namespace orvena::desktop
