#pragma once
// The tray icon `orvena-chat`, when the desktop has a tray: reopen the window, quit, and
// the unread count in its tooltip.
#include <QObject>
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace orvena::desktop {

class Vassoio : public QObject {
public:
    // Never fails start-up: without a tray there is simply no icon.
    Vassoio(std::function<void()> apri, QObject* genitore);
    ~Vassoio() override;
    bool presente() const { return icona_ != nullptr; }
    void imposta_contatore(quint32 n);

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icona_ = nullptr;
};

}  // namespace orvena::desktop
