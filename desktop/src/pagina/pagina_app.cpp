#include "pagina/pagina_app.h"

#include "identita.h"
#include "regole/permessi.h"

#include <QFile>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace orvena::desktop {
namespace {

bool esce(const QUrl& url) {
    const QString s = url.scheme();
    return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// A page that exists only to catch the target of a new window and hand it on.
class PaginaNuovaFinestra : public QWebEnginePage {
public:
    PaginaNuovaFinestra(QWebEngineProfile* profilo, PaginaApp::Esterno esterno, QObject* genitore)
        : QWebEnginePage(profilo, genitore), esterno_(std::move(esterno)) {
        // One that never navigates (an empty window.open) is not kept either.
        QTimer::singleShot(10000, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (esce(url)) esterno_(url);
        deleteLater();
        return false;
    }

private:
    PaginaApp::Esterno esterno_;
};

QString leggi_risorsa(const QString& nome) {
    QFile f(nome);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("risorsa mancante: " + nome.toStdString());
    return QString::fromUtf8(f.readAll());
}

QWebEngineScript script(const QString& nome, const QString& codice, QWebEngineScript::ScriptWorldId mondo) {
    QWebEngineScript s;
    s.setName(nome);
    s.setSourceCode(codice);
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(mondo);
    s.setRunsOnSubFrames(false);
    return s;
}

}  // namespace

PaginaApp::PaginaApp(QWebEngineProfile* profilo, Esterno esterno, QObject* genitore)
    : QWebEnginePage(profilo, genitore), esterno_(std::move(esterno)) {
    // Scripts open windows only on a click; even then the target goes to the guard.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // An answered call plays the other side's audio, and a ringing one its tone, with no click
    // on the element itself.
    settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origine, Feature funzione) {
        const auto richiesta = funzione == MediaAudioCapture        ? Richiesta::microfono
                               : funzione == MediaVideoCapture      ? Richiesta::fotocamera
                               : funzione == MediaAudioVideoCapture ? Richiesta::microfono_e_fotocamera
                               // Sharing the screen in a call; this engine has no picker and shares
                               // the whole screen, with no audio asked by the page.
                               : funzione == DesktopVideoCapture || funzione == DesktopAudioVideoCapture ? Richiesta::schermo
                                                                    : Richiesta::altro;
        const bool si = permesso_concesso(origine.toString().toStdString(), richiesta);
        setFeaturePermission(origine, funzione, si ? PermissionGrantedByUser : PermissionDeniedByUser);
    });
}

bool PaginaApp::nostra(const QUrl& url) { return url.scheme() == schema_app && url.host() == host_app; }

bool PaginaApp::acceptNavigationRequest(const QUrl& url, NavigationType, bool principale) {
    // Our page is never shown inside a frame, whoever's frame it is.
    if (nostra(url)) return principale;
    if (!principale) {
        // Frames (link previews, mini-apps) may show https pages; they are hostile content
        // and never reach the native channel.
        return url.scheme() == "https" || url.toString() == "about:blank";
    }
    if (esce(url)) esterno_(url);
    return false;
}

QWebEnginePage* PaginaApp::createWindow(WebWindowType) { return new PaginaNuovaFinestra(profile(), esterno_, this); }

void installa_script(QWebEnginePage& pagina) {
    auto* raccolta = &pagina.scripts();
    raccolta->insert(script("orvena-ponte", leggi_risorsa(":/pagina/ponte_pagina.js"), QWebEngineScript::MainWorld));
    raccolta->insert(script("orvena-canale",
                            leggi_risorsa(":/qtwebchannel/qwebchannel.js") + "\n" +
                                leggi_risorsa(":/pagina/canale_pagina.js"),
                            QWebEngineScript::ApplicationWorld));
}

}  // namespace orvena::desktop
