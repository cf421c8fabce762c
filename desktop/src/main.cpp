// orvena-chat: the desktop host. One window with the page, served from the files built
// into the program; native commands for the page; one instance per user.
#include "aggiornamenti/aggiornamenti.h"
#include "aggiornamenti/build_aggiornamenti.h"
#include "autoavvio.h"
#include "comandi/apertura.h"
#include "comandi/canale_nativo.h"
#include "comandi/proxy_salvato.h"
#include "configurazione.h"
#include "finestra.h"
#include "identita.h"
#include "istanza_unica.h"
#include "pagina/pagina_app.h"
#include "registrazione_link.h"
#include "schema_app.h"
#include "vassoio.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDir>
#include <QHostAddress>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>
#include <unistd.h>

using namespace orvena::desktop;

namespace {

void scrivi_errore(const QString& testo) { std::cerr << testo.toStdString() << std::endl; }

QWebEngineProfile* crea_profilo(const Configurazione& c, QObject* genitore) {
    auto* profilo = new QWebEngineProfile("principale", genitore);
    profilo->setPersistentStoragePath(c.cartella_profilo);
    profilo->setCachePath(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(identificatore));
    profilo->installUrlSchemeHandler(schema_app, new SchemaApp(c.server, c.riunioni, c.social, profilo));
    return profilo;
}

void chiedi_autoavvio(Finestra& finestra, const Autoavvio& autoavvio, Vassoio& vassoio) {
    finestra.chiedi_conferma(
        QStringLiteral("Avvio di Orvena Chat"),
        QStringLiteral("Avviare Orvena Chat all’accensione del computer? Resterà nascosta, pronta a ricevere i "
                       "messaggi. Puoi cambiarlo dal menu della sua icona."),
        QStringLiteral("&Avvia all’accensione"),
        [&autoavvio, &vassoio](bool si) {
            if (si)
                if (auto e = autoavvio.imposta(true); !e.isEmpty()) scrivi_errore("Avvio automatico: " + e);
            if (auto e = autoavvio.segna_chiesto(); !e.isEmpty()) scrivi_errore("Avvio automatico: " + e);
            vassoio.aggiorna_avvio();
        },
        QStringLiteral("&No, grazie"));
}

// The arguments a restarted program gets: the same switches with their values, no links.
QStringList argomenti_riavvio(const QStringList& argomenti) {
    QStringList out;
    for (qsizetype i = 1; i < argomenti.size(); ++i) {
        const bool con_valore = argomenti[i].startsWith("--") && opzioni_con_valore.contains(argomenti[i].mid(2));
        if (con_valore && i + 1 < argomenti.size()) out << argomenti[i] << argomenti[i + 1], ++i;
        else if (argomenti[i].startsWith("--")) out << argomenti[i];
    }
    return out;
}

// Asks the page whether a call or a large-file transfer is under way; a page that does
// not answer in time counts as busy, so nothing is cut short on a guess.
void attivita_della_pagina(QWebEnginePage* pagina, std::function<void(bool)> risposta) {
    auto data = std::make_shared<bool>(false);
    auto rispondi = [data, risposta](bool occupata) {
        if (std::exchange(*data, true)) return;
        risposta(occupata);
    };
    QTimer::singleShot(5000, pagina, [rispondi] { rispondi(true); });
    pagina->runJavaScript(QStringLiteral("globalThis.orvenaAttivitaInCorso?.() ?? false"), QWebEngineScript::MainWorld,
                          [rispondi](const QVariant& v) { rispondi(v.toBool()); });
}

ImpostazioniAggiornamenti impostazioni_aggiornamenti(const Configurazione& c) {
    return {c.aggiornamenti,
            chiave_aggiornamenti,
            QCoreApplication::applicationFilePath(),
            versione,
            QStringLiteral("linux-") + QSysInfo::currentCpuArchitecture(),
            qEnvironmentVariable("ORVENA_NO_AGGIORNAMENTI") == "1"};
}

// Media to a meeting server on this computer needs loopback candidates, which the engine
// leaves out unless told; only then.
void media_su_loopback(const QString& riunioni) {
    const QUrl url(riunioni);
    if (url.host() != "localhost" && !QHostAddress(url.host()).isLoopback()) return;
    QByteArray flag = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flag + (flag.isEmpty() ? "" : " ") + "--allow-loopback-in-peer-connection");
}

int esegui(QApplication& app, bool& riavvio) {
    const Configurazione c = leggi_configurazione(app.arguments());
    if (!c.riunioni.isEmpty()) media_su_loopback(c.riunioni);

    IstanzaUnica istanza;
    if (istanza.consegna_alla_prima(app.arguments())) return 0;
    if (QString errore; !istanza.diventa_prima(&errore)) throw std::runtime_error(errore.toStdString());

    ProxySalvato proxy(c.cartella_dati);
    Apertura apertura;
    Notifiche notifiche;
    auto* profilo = crea_profilo(c, &app);
    Finestra finestra(profilo);
    const auto riavvia = [&riavvio] {
        riavvio = true;
        QApplication::exit(0);
    };
    Vassoio* menu_aggiornamenti = nullptr;  // the tray, built below: it needs the flow too
    Aggiornamenti aggiornamenti(
        impostazioni_aggiornamenti(c),
        {[&finestra] { return finestra.isVisible() && !finestra.isMinimized(); },
         [&finestra](std::function<void(bool)> r) { attivita_della_pagina(finestra.pagina(), std::move(r)); },
         [&notifiche](const QString& testo) {
             const auto esito = notifiche.mostra(nome_prodotto, testo, {});
             return esito.ok ? QString() : esito.errore;
         },
         [&menu_aggiornamenti](const QString& testo) { return menu_aggiornamenti->imposta_testo_aggiornamenti(testo); },
         riavvia});
    Autoavvio autoavvio(QCoreApplication::applicationFilePath(), c.cartella_dati);
    Vassoio vassoio([&finestra] { finestra.mostra(); }, autoavvio, [&aggiornamenti] { aggiornamenti.cerca(true); }, &app);
    menu_aggiornamenti = &vassoio;
    finestra.nascondi_alla_chiusura(vassoio.presente());

    CanaleNativo nativo(finestra.pagina(), apertura, proxy, notifiche,
                        {[&](quint32 n) {
                             vassoio.imposta_contatore(n);
                             finestra.imposta_contatore(n);
                             return QString();
                         },
                         riavvia,
                         [&finestra](const QString& titolo, const QString& domanda, const QString& bottone,
                                     std::function<void(bool)> risposta) {
                             finestra.chiedi_conferma(titolo, domanda, bottone, std::move(risposta));
                         }});
    QWebChannel canale;
    canale.registerObject("nativo", &nativo);
    finestra.pagina()->setWebChannel(&canale, QWebEngineScript::ApplicationWorld);

    QObject::connect(&istanza, &IstanzaUnica::argomenti_ricevuti, &finestra, [&finestra](const QStringList& a) {
        finestra.consegna_link(a.mid(1));
        finestra.mostra();
    });

    if (auto e = registra_schema_link(QCoreApplication::applicationFilePath()); !e.isEmpty())
        scrivi_errore("Registrazione orvenachat://: " + e);

    QObject::connect(finestra.pagina(), &QWebEnginePage::proxyAuthenticationRequired, &finestra,
                     [&proxy](const QUrl&, QAuthenticator* autenticatore, const QString& host) {
                         proxy.credenziali(host, autenticatore);
                     });
    proxy.prepara([&finestra] { finestra.carica(); });
    if (!c.nascosta) finestra.show();
    // The first time the window shows, the user says whether it starts at log-on.
    if (!c.nascosta && autoavvio.da_chiedere()) chiedi_autoavvio(finestra, autoavvio, vassoio);
    // Launch links wait for the page inside the window, not for a fixed delay.
    finestra.consegna_link(c.link);
    aggiornamenti.avvia_periodico();

    return app.exec();
}

// Replaces this process with a fresh start of the program, once everything is torn down.
// Descriptors this process still holds (sockets of the web engine among them) must not
// reach the new program.
int riavvia(const std::string& programma, const QStringList& argomenti) {
    std::vector<std::string> testi{programma};
    for (const auto& a : argomenti) testi.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& t : testi) argv.push_back(t.data());
    argv.push_back(nullptr);
    ::close_range(3, ~0U, 0);
    ::execv(programma.c_str(), argv.data());
    std::cerr << "Riavvio di Orvena Chat non riuscito: " << std::strerror(errno) << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Chromium's sandbox cannot run as root; as root the web view runs without it.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    registra_schema_app();
    bool riavvio = false;
    int codice = 1;
    std::string programma;
    QStringList argomenti;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(nome_prodotto);
        QApplication::setApplicationVersion(versione);
        QApplication::setDesktopFileName(identificatore);
        QApplication::setQuitOnLastWindowClosed(false);
        programma = QCoreApplication::applicationFilePath().toStdString();
        argomenti = argomenti_riavvio(app.arguments());
        try {
            codice = esegui(app, riavvio);
        } catch (const std::exception& e) {
            scrivi_errore(QString("Avvio di Orvena Chat non riuscito: ") + e.what());
            return 1;
        }
    }
    return riavvio ? riavvia(programma, argomenti) : codice;
}
