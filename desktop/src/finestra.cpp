#include "finestra.h"

#include "identita.h"
#include "incorporati/file_incorporati.h"
#include "pagina/pagina_app.h"
#include "regole/collegamenti.h"
#include "regole/distintivo.h"

#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <iostream>

namespace orvena::desktop {
namespace {

// Decoded once: every badge change starts from it. An image, not a pixmap, so the
// static may outlive the application.
const QImage& icona_base() {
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
    QImage icona = icona_base();
    if (n > 0) {
        auto pixel = disegna_distintivo(n);
        QImage distintivo(pixel.data(), 32, 32, 32 * 4, QImage::Format_RGBA8888);
        QPainter p(&icona);
        // Twice the size, pixel for pixel, in the lower right corner.
        p.drawImage(QRect(64, 64, 64, 64), distintivo);
    }
    return QIcon(QPixmap::fromImage(icona));
}

Finestra::Finestra(QWebEngineProfile* profilo, std::function<void(const QUrl&)> esterno) {
    setObjectName("principale");
    setWindowTitle(nome_prodotto);
    resize(1200, 800);
    setMinimumSize(760, 540);
    setWindowIcon(icona_con_contatore(0));

    vista_ = new QWebEngineView(this);
    pagina_ = new PaginaApp(profilo, std::move(esterno), vista_);
    installa_script(*pagina_);
    vista_->setPage(pagina_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(vista_);

    connect(pagina_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok) return;
        caricata_ = true;
        esegui_consegna();
    });
}

void Finestra::carica() { pagina_->load(QUrl(QString(origine_app) + "/index.html")); }

void Finestra::mostra() {
    show();
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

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
    for (const auto& link : std::exchange(in_attesa_, {})) {
        const QByteArray letterale = QJsonDocument(QJsonArray{link}).toJson(QJsonDocument::Compact);
        const QString codice = "window.__orvenaLink && window.__orvenaLink(" +
                               QString::fromUtf8(letterale.mid(1, letterale.size() - 2)) + ")";
        pagina_->runJavaScript(codice);
    }
}

void Finestra::imposta_contatore(quint32 n) { setWindowIcon(icona_con_contatore(n)); }

void Finestra::closeEvent(QCloseEvent* evento) {
    evento->ignore();
    hide();
}

}  // namespace orvena::desktop
