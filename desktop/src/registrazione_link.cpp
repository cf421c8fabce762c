/*
 * Makes the program the user's handler for its link scheme, in two steps: a desktop entry that
 * starts it with the link, then a default in mimeapps.list that names this entry. The entry comes
 * first, so a failure there leaves the defaults untouched. Errors travel back as text, and an
 * empty string means success.
 */
#include "registrazione_link.h"

#include "identita.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvena::desktop {
namespace {

// Runs at every start: a file that already says this is left alone (no rewrite, no sync).
QString scrivi(const QString& percorso, const QByteArray& contenuto) {
    if (QFile attuale(percorso); attuale.open(QIODevice::ReadOnly) && attuale.readAll() == contenuto) return {};
    // QSaveFile replaces the target only at commit(), so a failed write leaves the old file whole.
    QSaveFile f(percorso);
    if (!f.open(QIODevice::WriteOnly) || f.write(contenuto) != contenuto.size() || !f.commit())
        return percorso + ": " + f.errorString();
    return {};
}

}  // namespace

QString tra_virgolette(QString s) {
    // The backslash must go first, or it would double those added for the other characters: a$b
    // becomes "a\$b".
    for (const char* c : {"\\", "\"", "`", "$"}) s.replace(c, QString("\\") + c);
    return '"' + s + '"';
}

QString con_predefinito(const QString& mimeapps, const QString& chiave, const QString& valore) {
    QStringList righe = mimeapps.split('\n');
    // A final newline leaves an empty last item; dropping it keeps the rewritten text equal to the
    // input when nothing changes. Empty input becomes an empty list.
    if (!righe.isEmpty() && righe.last().isEmpty()) righe.removeLast();
    const QString voce = chiave + "=" + valore;
    qsizetype sezione = -1;
    for (qsizetype i = 0; i < righe.size(); ++i)
        if (righe[i].trimmed() == "[Default Applications]") sezione = i;
    if (sezione < 0) {
        righe << "[Default Applications]" << voce;
        return righe.join('\n') + '\n';
    }
    qsizetype i = sezione + 1;
    // Stops at the next header or the end, so a new entry stays inside its section: with headers
    // at 0 and 2, it is inserted at 2.
    for (; i < righe.size() && !righe[i].trimmed().startsWith('['); ++i) {
        if (righe[i].section('=', 0, 0).trimmed() == chiave) {
            righe[i] = voce;
            return righe.join('\n') + '\n';
        }
    }
    righe.insert(i, voce);
    return righe.join('\n') + '\n';
}

QString registra_schema_link(const QString& programma) {
    const QString nome_file = QString(identificatore) + ".desktop";
    const QString applicazioni =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath("applications");
    if (!QDir().mkpath(applicazioni)) return applicazioni + ": cartella non creata";
    // The packaged program has the system's entry, which handles the links; an entry of the
    // same name here would hide it from the menu.
    if (programma == QLatin1String(programma_installato)) {
        const QString sistema = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, nome_file);
        // A hit in the user's own folder is not the system's entry, so registration goes on.
        if (!sistema.isEmpty() && QFileInfo(sistema).absolutePath() != QDir(applicazioni).absolutePath()) return {};
    }
    const QString tipo = QString("x-scheme-handler/") + schema_link;
    const QByteArray voce = QString("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\nIcon=%3\n"
                                    "Terminal=false\nNoDisplay=true\nMimeType=%4;\n")
                                .arg(nome_prodotto, tra_virgolette(programma), identificatore, tipo)
                                .toUtf8();
    if (auto e = scrivi(QDir(applicazioni).filePath(nome_file), voce); !e.isEmpty()) return e;

    const QString configurazione = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!QDir().mkpath(configurazione)) return configurazione + ": cartella non creata";
    const QString mimeapps = QDir(configurazione).filePath("mimeapps.list");
    QFile f(mimeapps);
    QString attuale;
    if (f.exists()) {
        // Giving up here matters: going on with empty text would replace the user's other defaults
        // with this single entry.
        if (!f.open(QIODevice::ReadOnly)) return mimeapps + ": " + f.errorString();
        attuale = QString::fromUtf8(f.readAll());
        f.close();
    }
    const QString nuovo = con_predefinito(attuale, tipo, nome_file);
    if (nuovo == attuale) return {};
    return scrivi(mimeapps, nuovo.toUtf8());
}

}  // namespace orvena::desktop
