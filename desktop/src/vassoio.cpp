/*
 * Builds the tray icon with its menu and keeps the autostart check mark in step with the real
 * entry. Without a system tray the constructor returns before creating anything, so the pointers
 * stay null and the later setters test them first.
 */
#include "vassoio.h"

#include "autoavvio.h"
#include "finestra.h"
#include "identita.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include <iostream>

namespace orvena::desktop {
namespace {

void scrivi_errore(const QString& testo) { std::cerr << testo.toStdString() << std::endl; }

// Whether the entry is on; an entry that cannot be read counts as off.
bool acceso(const Autoavvio& autoavvio) {
    const auto stato = autoavvio.attivo();
    if (const auto* errore = std::get_if<QString>(&stato)) {
        scrivi_errore(QStringLiteral("Stato dell’avvio automatico: ") + *errore);
        return false;
    }
    return std::get<bool>(stato);
}

}  // namespace

// autoavvio is kept by reference and used on later clicks, so it must outlive this object.
Vassoio::Vassoio(std::function<void()> apri, const Autoavvio& autoavvio, std::function<void()> cerca_aggiornamenti,
                 QObject* genitore)
    : QObject(genitore), autoavvio_(autoavvio) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_->addAction("Apri Orvena Chat"), &QAction::triggered, this, apri);
    avvio_ = menu_->addAction(QStringLiteral("Avvia all'accensione"));
    avvio_->setCheckable(true);
    avvio_->setChecked(acceso(autoavvio_));
    // triggered comes from a user's click and not from setChecked, so aggiorna_avvio can set the
    // mark without starting another change.
    QObject::connect(avvio_, &QAction::triggered, this, [this] { cambia_avvio(); });
    aggiornamenti_ = menu_->addAction(QStringLiteral("Cerca aggiornamenti"));
    QObject::connect(aggiornamenti_, &QAction::triggered, this, cerca_aggiornamenti);
    menu_->addSeparator();
    QObject::connect(menu_->addAction("Esci"), &QAction::triggered, qApp, [] { QApplication::exit(0); });

    icona_ = new QSystemTrayIcon(icona_con_contatore(0), this);
    icona_->setObjectName("orvena-chat");
    icona_->setToolTip(nome_prodotto);
    // The icon does not take ownership of the menu; menu_ keeps it alive.
    icona_->setContextMenu(menu_.get());
    QObject::connect(icona_, &QSystemTrayIcon::activated, this, [apri](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger) apri();
    });
    icona_->show();
}

// Defined here, where QMenu is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
Vassoio::~Vassoio() = default;

void Vassoio::imposta_contatore(quint32 n) {
    if (icona_) icona_->setToolTip(QString("%1 (%2 non letti)").arg(nome_prodotto).arg(n));
}

void Vassoio::aggiorna_avvio() {
    if (avvio_) avvio_->setChecked(acceso(autoavvio_));
}

QString Vassoio::imposta_testo_aggiornamenti(const QString& testo) {
    if (!aggiornamenti_) return QStringLiteral("nessuna icona nell’area di notifica");
    aggiornamenti_->setText(testo);
    return {};
}

// The change, then the mark from the entry as it now is, even after a failed change.
void Vassoio::cambia_avvio() {
    // The new value is the opposite of the entry, not of the check mark, which Qt has already
    // flipped when the click arrives. If the entry cannot be read, nothing is written and the
    // error is logged.
    const auto stato = autoavvio_.attivo();
    QString errore;
    if (const auto* e = std::get_if<QString>(&stato)) errore = *e;
    else errore = autoavvio_.imposta(!std::get<bool>(stato));
    if (!errore.isEmpty()) scrivi_errore(QStringLiteral("Modifica dell’avvio automatico: ") + errore);
    aggiorna_avvio();
}

}  // namespace orvena::desktop
