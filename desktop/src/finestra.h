#pragma once
// The main window `principale`: one web view with the page, hidden (not closed) by the
// close button, the unread badge in its icon, and deep links handed to the page.
#include <QIcon>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "regole/ripresa_pagina.h"

class QWebEngineView;
class QWebEngineProfile;

namespace orvena::desktop {

class PaginaApp;

class Finestra : public QWidget {
public:
    explicit Finestra(QWebEngineProfile* profilo);

    PaginaApp* pagina() const { return pagina_; }
    void carica();
    // Shows, restores and focuses the window.
    void mostra();
    // Filters the links and hands those kept to the page, in order.
    void consegna_link(const QStringList& link);
    void imposta_contatore(quint32 n);
    // With a tray icon to bring it back, closing hides the window; without one it quits.
    void nascondi_alla_chiusura(bool si) { nasconde_ = si; }
    // A question over the window; the refusal is the default, so a stray Enter says no.
    void chiedi_conferma(const QString& titolo, const QString& domanda, const QString& bottone,
                         std::function<void(bool)> risposta, const QString& rifiuto = QStringLiteral("&Annulla"));

protected:
    void closeEvent(QCloseEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;
    void changeEvent(QEvent* evento) override;

private:
    void esegui_consegna();
    // A link that a navigation or a pop-up tried to open: the page's guard asks the user.
    void alla_guardia(const QUrl& url);
    void aggiorna_visibilita();

    QWebEngineView* vista_;
    PaginaApp* pagina_;
    bool caricata_ = false;
    RipresaPagina ripresa_;
    bool nasconde_ = true;
    QStringList in_attesa_;
};

// The window icon with the badge for n unread (n = 0: the plain icon).
QIcon icona_con_contatore(quint32 n);

}  // namespace orvena::desktop
