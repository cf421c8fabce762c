/*
 * Shows the web page in the main window and tells it of native events: links to open and whether
 * the window is in sight. These go out as JavaScript calls whose values are JSON literals, so
 * quotes in a link cannot break the script. caricata_ holds back queued links and visibility until
 * a load succeeds, and a renderer crash clears it until the page is back. The constructor only
 * wires things up; the page appears after carica().
 */
#include "finestra.h"

#include "identita.h"
#include "incorporati/file_incorporati.h"
#include "pagina/pagina_app.h"
#include "regole/collegamenti.h"
#include "regole/distintivo.h"
#include "regole/ripresa_pagina.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <iostream>

namespace orvena::desktop {
namespace {

// Decoded once: every badge change starts from it. An image, not a pixmap, so the
// static may outlive the application.
const QImage& icona_base() {
    // Built on the first call. A missing or undecodable icon becomes a transparent square, so
    // callers can paint on the result without a check.
    static const QImage icona = [] {
        QImage i;
        if (auto f = file_per_percorso("/icona.png"); f && f->percorso == "/icona.png") i.loadFromData(f->contenuto, "PNG");
        if (i.isNull()) {
            QImage vuota(128, 128, QImage::Format_ARGB32_Premultiplied);
            vuota.fill(Qt::transparent);
            return vuota;
        }
        return i.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    return icona;
}

}  // namespace

QIcon icona_con_contatore(quint32 n) {
    // A copy that shares its pixels until the painter writes to it, so the base icon stays without
    // a badge.
    QImage icona = icona_base();
    if (n > 0) {
        auto pixel = disegna_distintivo(n);
        // Wraps the buffer without copying it, so pixel must live until the drawing is done. Each
        // row is 32 * 4 = 128 bytes.
        QImage distintivo(pixel.data(), 32, 32, 32 * 4, QImage::Format_RGBA8888);
        QPainter p(&icona);
        // Twice the size, pixel for pixel, in the lower right corner.
        p.drawImage(QRect(64, 64, 64, 64), distintivo);
    }
    return QIcon(QPixmap::fromImage(icona));
}

Finestra::Finestra(QWebEngineProfile* profilo) {
    setObjectName("principale");
    setWindowTitle(nome_prodotto);
    resize(1200, 800);
    setMinimumSize(760, 540);
    setWindowIcon(icona_con_contatore(0));

    vista_ = new QWebEngineView(this);
    pagina_ = new PaginaApp(profilo, [this](const QUrl& url) { alla_guardia(url); }, vista_);
    // Installed before any load, so the scripts are in place for the first document.
    installa_script(*pagina_);
    vista_->setPage(pagina_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(vista_);

    connect(pagina_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // After a failed load the links stay queued for the next one that succeeds.
        if (!ok) return;
        // Set first, because both calls below return at once without it.
        caricata_ = true;
        aggiorna_visibilita();
        esegui_consegna();
    });
    // A crashed renderer leaves a blank window: load the page again, unless it keeps crashing.
    connect(pagina_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus stato, int codice) {
                if (stato == QWebEnginePage::NormalTerminationStatus) return;
                // Links that arrive from now on wait in the queue for the reloaded page.
                caricata_ = false;
                const bool riprende = ripresa_.consenti(QDateTime::currentMSecsSinceEpoch());
                std::cerr << "Il processo della pagina si è chiuso (stato " << stato << ", codice " << codice << ")"
                          << (riprende ? ": la ricarico" : ": troppe volte, non la ricarico") << std::endl;
                // Deferred to the event loop, so the load does not start inside the page's own
                // termination signal; with this as context it is dropped if the window goes away.
                if (riprende) QTimer::singleShot(0, this, [this] { carica(); });
            });
}

// Does not block: the answer comes later through risposta, and is true only for the confirming
// button. Enter, by default, and Escape both refuse. The window is shown first because the box is
// modal to it and would be missed on a hidden one.
void Finestra::chiedi_conferma(const QString& titolo, const QString& domanda, const QString& bottone,
                               std::function<void(bool)> risposta, const QString& rifiuto) {
    mostra();
    auto* scatola = new QMessageBox(QMessageBox::Question, titolo, domanda, QMessageBox::NoButton, this);
    auto* si = scatola->addButton(bottone, QMessageBox::AcceptRole);
    auto* no = scatola->addButton(rifiuto, QMessageBox::RejectRole);
    scatola->setDefaultButton(no);
    scatola->setEscapeButton(no);
    scatola->setAttribute(Qt::WA_DeleteOnClose);
    scatola->setWindowModality(Qt::WindowModal);
    connect(scatola, &QMessageBox::finished, this,
            [scatola, si, risposta = std::move(risposta)](int) { risposta(scatola->clickedButton() == si); });
    scatola->open();
}

void Finestra::carica() { pagina_->load(QUrl(QString(origine_app) + "/index.html")); }

void Finestra::mostra() {
    show();
    // show() does not restore a minimised window. Only that flag is cleared, so a maximised window
    // stays maximised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

// The window comes forward only for links that filtra_link lets through; with none, this leaves it
// as it was.
void Finestra::consegna_link(const QStringList& link) {
    std::vector<std::string> tutti;
    for (const auto& l : link) tutti.push_back(l.toStdString());
    for (const auto& l : filtra_link(tutti)) {
        mostra();
        in_attesa_ << QString::fromStdString(l);
    }
    esegui_consegna();
}

// Until the first load ends the page has no document to take the link; after that the
// page itself holds links until its handler is installed.
void Finestra::esegui_consegna() {
    if (!caricata_) return;
    // The queue is emptied before the calls, so each link is handed over once.
    for (const auto& link : std::exchange(in_attesa_, {})) {
        // The link is wrapped in an array to get a document, then the outer brackets are cut off:
        // ["a"] becomes "a", a valid JavaScript string.
        const QByteArray letterale = QJsonDocument(QJsonArray{link}).toJson(QJsonDocument::Compact);
        const QString codice = "window.__orvenaLink && window.__orvenaLink(" +
                               QString::fromUtf8(letterale.mid(1, letterale.size() - 2)) + ")";
        pagina_->runJavaScript(codice);
    }
}

// Hands the address to the page as an event instead of opening it here. The array stays whole this
// time and [0] picks the string out of it.
void Finestra::alla_guardia(const QUrl& url) {
    const QByteArray letterale = QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact);
    pagina_->runJavaScript("document.dispatchEvent(new CustomEvent('orvena-nativo:link', {detail: " +
                           QString::fromUtf8(letterale) + "[0]}))");
}

void Finestra::imposta_contatore(quint32 n) { setWindowIcon(icona_con_contatore(n)); }

// The page learns from here whether the window is in sight and in front: this engine keeps
// the document "visible" and focused while the window is hidden or was never shown (started
// in the background), and the page would keep its notifications to itself.
void Finestra::aggiorna_visibilita() {
    if (!caricata_) return;
    // isVisible() stays true for a minimised window, so that state is tested separately.
    const bool visibile = isVisible() && !isMinimized();
    const QString stato = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"visibile", visibile}, {"attiva", visibile && isActiveWindow()}}).toJson(QJsonDocument::Compact));
    // Encoded twice: the object becomes text, and the text becomes a JavaScript string. The
    // listener receives a string in detail and has to parse it.
    pagina_->runJavaScript("document.dispatchEvent(new CustomEvent('orvena-nativo:finestra', {detail: " +
                           QString::fromUtf8(QJsonDocument(QJsonArray{stato}).toJson(QJsonDocument::Compact)) + "[0]}))");
}

void Finestra::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    aggiorna_visibilita();
}

void Finestra::hideEvent(QHideEvent* evento) {
    QWidget::hideEvent(evento);
    aggiorna_visibilita();
}

void Finestra::changeEvent(QEvent* evento) {
    QWidget::changeEvent(evento);
    // Minimising, restoring and focus changes need not come with a show or hide event, so they are
    // caught here.
    if (evento->type() == QEvent::WindowStateChange || evento->type() == QEvent::ActivationChange) aggiorna_visibilita();
}

// With nasconde_ false, closing the window ends the application with code 0. Otherwise the event
// is refused and the window only hides, so the page keeps running and hideEvent tells it that it
// is out of sight.
void Finestra::closeEvent(QCloseEvent* evento) {
    if (!nasconde_) {
        evento->accept();
        QApplication::exit(0);
        return;
    }
    evento->ignore();
    hide();
}

}  // namespace orvena::desktop
