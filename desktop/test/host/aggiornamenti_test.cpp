// The update flow's choices against a small local update server, with the release and its
// signature made by minisign (the core's test files): hidden and idle it installs and
// restarts at once; busy with a call or transfer, or watched by the user, it waits.
#include "aggiornamenti/aggiornamenti.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "../casi_firma.h"

using namespace orvena::desktop;

namespace {

// Builds the application on first use and hands the same one to each test. argc and argv are
// static because Qt keeps referring to them for as long as the application lives.
QCoreApplication& applicazione() {
    static int argc = 1;
    static char nome[] = "aggiornamenti_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Answers the manifest and the release; counts the downloads.
class ServerAggiornamenti : public QTcpServer {
public:
    ServerAggiornamenti() {
        // No port is given, so the system picks a free one; origine() reads it back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            auto* s = nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                const QByteArray richiesta = s->readAll();
                const bool manifesto = richiesta.startsWith("GET /updates/chat-desktop/linux-x86_64.json ");
                // Any path other than the manifest's counts as a download and is answered with the
                // signed program.
                if (!manifesto) ++scaricamenti;
                const QByteArray corpo = manifesto ? manifesto_() : caso_firma("programma");
                s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(corpo.size()) +
                         "\r\n\r\n" + corpo);
                // Closes only after the queued bytes are written, so the reply is not cut short.
                s->disconnectFromHost();
            });
        });
    }
    QString origine() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    int scaricamenti = 0;

private:
    // Built for each request because the release's URL holds the port, known only once the server
    // listens. 0.99.0 is newer than the 0.19.3 given in flusso(), so there is something to
    // install.
    QByteArray manifesto_() const {
        return R"({"version":"0.99.0","url":")" + origine().toUtf8() + R"(/rilascio","signature":")" +
               caso_firma("programma.minisig").toBase64() + "\"}";
    }
};

// The surroundings of one test: the program file in a temporary folder, the server, and the values
// that the flow's callbacks read and record. Those callbacks capture this object, so it must
// outlive the flow; the tests declare it first for that reason.
struct Prova {
    QCoreApplication& app = applicazione();  // before the server, which needs it
    QTemporaryDir cartella;
    ServerAggiornamenti server;
    // Initialised from cartella, so it must stay declared after it.
    QString programma = cartella.filePath("orvena-chat");
    bool visibile = false, occupata = false, riavviata = false;
    QStringList notifiche, menu;

    Prova() {
        QFile f(programma);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("il programma di adesso");
        f.close();
        // The owner's execute bit is set so that a test can check that the installed program still
        // has it.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The callbacks answer from the fields, so a test steers the flow by setting visibile and
    // occupata before the check. The comma expressions record the text and then return an empty
    // QString.
    std::unique_ptr<Aggiornamenti> flusso() {
        return std::make_unique<Aggiornamenti>(
            ImpostazioniAggiornamenti{server.origine(), caso_firma("chiave.pub").toBase64().toStdString(), programma, "0.19.3",
                                      "linux-x86_64", false},
            AzioniAggiornamenti{[this] { return visibile; }, [this](std::function<void(bool)> r) { r(occupata); },
                                [this](const QString& t) { return notifiche << t, QString(); },
                                [this](const QString& t) { return menu << t, QString(); },
                                [this] { riavviata = true; }});
    }

    // Runs the event loop until fatto, for at most 10 s.
    void attendi(const std::function<bool()>& fatto) {
        // When the time is up it returns without failing; the caller's next expectations report
        // what did not happen.
        QElapsedTimer t;
        t.start();
        while (!fatto() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    QByteArray contenuto() const {
        QFile f(programma);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

const QString pronto = "Aggiornamento pronto: riavvia Orvena Chat";
// The version in brackets is the one from the manifest.
const QString testo_menu = "Riavvia per aggiornare (0.99.0)";

}  // namespace

TEST(Aggiornamenti, HiddenAndIdleInstallsAndRestartsAtOnce) {
    Prova p;
    auto a = p.flusso();
    a->cerca(false);
    p.attendi([&] { return p.riavviata; });
    EXPECT_TRUE(p.riavviata);
    EXPECT_EQ(p.contenuto(), caso_firma("programma"));
    EXPECT_TRUE(QFileInfo(p.programma).permissions() & QFile::ExeOwner);
    // Hidden files are listed too, so a temporary or backup file left beside the program would
    // fail the test.
    EXPECT_EQ(QDir(p.cartella.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"orvena-chat"});
    EXPECT_TRUE(p.notifiche.isEmpty());
}

TEST(Aggiornamenti, BusyOrWatchedWaitsForTheUser) {
    // First hidden but busy, then visible but idle: either condition alone must hold the update
    // back.
    for (const auto& [visibile, occupata] : {std::pair{false, true}, {true, false}}) {
        Prova p;
        p.visibile = visibile;
        p.occupata = occupata;
        auto a = p.flusso();
        a->cerca(false);
        // Waits for the menu text, since no restart is expected in this phase.
        p.attendi([&] { return !p.menu.isEmpty(); });
        EXPECT_EQ(p.menu, QStringList{testo_menu});
        EXPECT_EQ(p.notifiche, QStringList{pronto});
        // The next automatic check leaves the pending update alone; the user's choice installs it.
        a->cerca(false);
        // Still 0: the update was announced from the manifest alone, without fetching the release.
        EXPECT_EQ(p.server.scaricamenti, 0);
        EXPECT_FALSE(p.riavviata);
        // visibile and occupata keep their values, so the user's choice must override either of
        // them.
        a->cerca(true);
        p.attendi([&] { return p.riavviata; });
        EXPECT_TRUE(p.riavviata);
        EXPECT_EQ(p.contenuto(), caso_firma("programma"));
    }
}
