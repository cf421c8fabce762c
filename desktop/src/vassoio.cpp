#include "vassoio.h"

#include "finestra.h"
#include "identita.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace orvena::desktop {

Vassoio::Vassoio(std::function<void()> apri, QObject* genitore) : QObject(genitore) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_->addAction("Apri Orvena Chat"), &QAction::triggered, this, apri);
    menu_->addSeparator();
    QObject::connect(menu_->addAction("Esci"), &QAction::triggered, qApp, [] { QApplication::exit(0); });

    icona_ = new QSystemTrayIcon(icona_con_contatore(0), this);
    icona_->setObjectName("orvena-chat");
    icona_->setToolTip(nome_prodotto);
    icona_->setContextMenu(menu_.get());
    QObject::connect(icona_, &QSystemTrayIcon::activated, this, [apri](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) apri();
    });
    icona_->show();
}

Vassoio::~Vassoio() = default;

void Vassoio::imposta_contatore(quint32 n) {
    if (icona_) icona_->setToolTip(QString("%1 (%2 non letti)").arg(nome_prodotto).arg(n));
}

}  // namespace orvena::desktop
