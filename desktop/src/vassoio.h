#pragma once
// The tray icon `orvena-chat`, when the desktop has a tray: reopen the window, start at
// log-on (a check mark that always shows the entry's real state), look for updates, quit,
// and the unread count in its tooltip.
#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QSystemTrayIcon;
class QMenu;

namespace orvena::desktop {

class Autoavvio;

class Vassoio : public QObject {
public:
    // Never fails start-up: without a tray there is simply no icon.
    Vassoio(std::function<void()> apri, const Autoavvio& autoavvio, std::function<void()> cerca_aggiornamenti,
            QObject* genitore);
    ~Vassoio() override;
    bool presente() const { return icona_ != nullptr; }
    void imposta_contatore(quint32 n);
    // The mark of "Avvia all'accensione" read again from the entry.
    void aggiorna_avvio();
    // The text of "Cerca aggiornamenti"; an error text when there is no menu to change.
    QString imposta_testo_aggiornamenti(const QString& testo);

private:
    void cambia_avvio();

    const Autoavvio& autoavvio_;
    std::unique_ptr<QMenu> menu_;
    QAction* avvio_ = nullptr;
    QAction* aggiornamenti_ = nullptr;
    QSystemTrayIcon* icona_ = nullptr;
};

}  // namespace orvena::desktop
