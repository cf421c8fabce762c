// A notification service for the window tests: owns org.freedesktop.Notifications on the
// session bus and writes each notification it is asked to show as one JSON line
// (app, title, body, the `chat` hint) to the file named on its command line.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

// The object placed on the bus. It holds the state, while the bus methods live in the adaptor
// attached to it.
class Servizio : public QObject {
    Q_OBJECT
public:
    explicit Servizio(QString file) : file_(std::move(file)) {}
    QString file_;
    // Starts at 1 because the notification specification does not allow 0 as an id.
    uint prossimo_ = 1;
};

// Registering the parent object exports its adaptors, so the public slots become bus methods.
// Their names and parameter types form the signatures that clients call and must not change.
class Adattatore : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Adattatore(Servizio* s) : QDBusAbstractAdaptor(s), s_(s) {}

public slots:
    QStringList GetCapabilities() { return {"body"}; }
    // The return value is the first field of the reply, and the reference parameters follow in
    // order.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = "prova";
        version = "1";
        spec = "1.2";
        return "servizio-notifiche-prova";
    }
    // The unnamed parameters are ignored, among them the id of a notification to replace, so an
    // update also adds a line and gets a new id.
    uint Notify(const QString& app, uint, const QString&, const QString& titolo, const QString& corpo, const QStringList&,
                const QVariantMap& suggerimenti, int) {
        // Opened and closed within each call, so the line is complete in the file before the
        // caller has its reply. If opening fails the line is dropped, but an id is still returned.
        QFile f(s_->file_);
        if (f.open(QIODevice::Append)) {
            const QJsonObject riga{{"app", app}, {"titolo", titolo}, {"testo", corpo}, {"chat", suggerimenti.value("chat").toString()}};
            f.write(QJsonDocument(riga).toJson(QJsonDocument::Compact) + "\n");
        }
        return s_->prossimo_++;
    }
    void CloseNotification(uint) {}

private:
    Servizio* s_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: servizio_notifiche FILE\n");
        return 2;
    }
    Servizio servizio(QString::fromLocal8Bit(argv[1]));
    // Owned by servizio, its parent, which deletes it.
    new Adattatore(&servizio);
    auto bus = QDBusConnection::sessionBus();
    // The object goes first, so a client that sees the name finds the object behind it. Taking the
    // name fails when another service already holds it.
    if (!bus.registerObject("/org/freedesktop/Notifications", &servizio) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "servizio_notifiche: bus di sessione non disponibile\n");
        return 1;
    }
    std::printf("pronto\n");
    // Output to a pipe is buffered, so without the flush a process waiting for "pronto" would not
    // see it.
    std::fflush(stdout);
    return app.exec();
}

#include "servizio_notifiche.moc"
