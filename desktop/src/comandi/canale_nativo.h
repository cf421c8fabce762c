#pragma once
// The object the page's invoke() reaches over the web channel: one request text in
// ({id, comando, args}), one answer signal out ({id, ok, valore | errore}).
#include "comandi/anteprima_link.h"
#include "comandi/apertura.h"
#include "comandi/chiave_archivio.h"
#include "comandi/notifiche.h"
#include "comandi/proxy_salvato.h"
#include "comandi/scaricati.h"
#include "comandi/verifica_utente.h"

#include <QObject>
#include <QPointer>
#include <QWebEnginePage>

#include <functional>

namespace orvena::desktop {

struct AzioniFinestra {
    std::function<QString(quint32)> contatore;  // answers an error text, empty on success
    std::function<void()> riavvia;
    // A native yes/no question over the window; the answer arrives later.
    std::function<void(const QString& titolo, const QString& domanda, const QString& bottone,
                       std::function<void(bool)> risposta)>
        conferma;
};

class CanaleNativo : public QObject {
    Q_OBJECT
public:
    CanaleNativo(QWebEnginePage* pagina, Apertura& apertura, ProxySalvato& proxy, Notifiche& notifiche,
                 AzioniFinestra azioni, QObject* genitore = nullptr);

    Q_INVOKABLE void invoca(const QString& richiesta);

signals:
    void risposta(const QString& testo);

private:
    void esegui(const QString& comando, const QJsonObject& args, Rispondi rispondi);
    // A proxy change takes the user's word in a native dialog: the page alone cannot
    // send all traffic somewhere else.
    void imposta_proxy(const QJsonValue& url, Rispondi rispondi);

    QPointer<QWebEnginePage> pagina_;
    Apertura& apertura_;
    ProxySalvato& proxy_;
    Notifiche& notifiche_;  // shared with the update flow
    AzioniFinestra azioni_;
    ChiaveArchivio chiave_;
    Scaricati scaricati_;
    AnteprimaLink anteprima_;
    VerificaUtente verifica_;
    // The archive key goes to each loaded page once: what runs in it later (a script that
    // should not be there) cannot ask for it again. A failed request frees it.
    enum class Chiave { libera, chiesta, data } chiave_stato_ = Chiave::libera;
    bool conferma_aperta_ = false;
};

}  // namespace orvena::desktop
