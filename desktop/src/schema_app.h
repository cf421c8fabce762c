#pragma once
// Serves the embedded files on the app's own secure scheme (orvena://app/...).
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace orvena::desktop {

// Must run before the QApplication exists.
void registra_schema_app();

class SchemaApp : public QWebEngineUrlSchemeHandler {
public:
    // The chat server's origin goes into index.html (its security policy and a meta element).
    SchemaApp(QString origine_server, QObject* genitore);
    void requestStarted(QWebEngineUrlRequestJob* richiesta) override;

private:
    QByteArray origine_server_;
};

}  // namespace orvena::desktop
