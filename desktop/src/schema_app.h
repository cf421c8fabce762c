#pragma once
// Serves the embedded files on the app's own secure scheme (orvena://app/...).
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace orvena::desktop {

// Must run before the QApplication exists.
void registra_schema_app();

class SchemaApp : public QWebEngineUrlSchemeHandler {
public:
    // The origins of the chat, meeting and social servers go into index.html (its security
    // policy and meta elements); the last two may be empty.
    SchemaApp(QString origine_server, QString origine_riunioni, QString origine_social, QObject* genitore);
    void requestStarted(QWebEngineUrlRequestJob* richiesta) override;

private:
    QByteArray origine_server_, origine_riunioni_, origine_social_;
};

}  // namespace orvena::desktop
