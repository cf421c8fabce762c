/*
 * Registers the app's URL scheme with Qt WebEngine and answers requests on it from the files
 * embedded in the program. A request passes the host and method check, then the lookup by path,
 * and the start page has the server origins filled in before it is sent.
 */
#include "schema_app.h"

#include "identita.h"
#include "incorporati/file_incorporati.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace orvena::desktop {

void registra_schema_app() {
    QWebEngineUrlScheme schema(schema_app);
    schema.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure: without it the page loses crypto.subtle and Web Locks.
    schema.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(schema);
}

// The origins are kept as UTF-8 bytes because they are spliced into the raw bytes of the page.
SchemaApp::SchemaApp(QString origine_server, QString origine_riunioni, QString origine_social, QObject* genitore)
    : QWebEngineUrlSchemeHandler(genitore),
      origine_server_(origine_server.toUtf8()),
      origine_riunioni_(origine_riunioni.toUtf8()),
      origine_social_(origine_social.toUtf8()) {}

void SchemaApp::requestStarted(QWebEngineUrlRequestJob* richiesta) {
    const QUrl url = richiesta->requestUrl();
    if (url.host() != host_app || richiesta->requestMethod() != "GET") {
        richiesta->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto file = file_per_percorso(url.path().toStdString());
    if (!file) {
        richiesta->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Done again for each request of the page; an empty origin leaves nothing where its
    // placeholder stood.
    if (file->percorso == "/index.html")
        file->contenuto.replace("__ORVENA_SERVER__", origine_server_)
            .replace("__ORVENA_RIUNIONI__", origine_riunioni_)
            .replace("__ORVENA_SOCIAL__", origine_social_);
    // The job reads the buffer after this method has returned, so the buffer is a child of the job
    // and is deleted with it, not before.
    auto* corpo = new QBuffer(richiesta);
    corpo->setData(file->contenuto);
    richiesta->reply(file->tipo, corpo);
}

}  // namespace orvena::desktop
