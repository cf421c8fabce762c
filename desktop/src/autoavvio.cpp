#include "autoavvio.h"

#include "identita.h"
#include "registrazione_link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvena::desktop {
namespace {

const char* marcatore = "avvio-impostato";

QString salva(const QString& percorso, const QByteArray& contenuto) {
    QSaveFile f(percorso);
    if (!f.open(QIODevice::WriteOnly) || f.write(contenuto) != contenuto.size() || !f.commit())
        return percorso + ": " + f.errorString();
    return {};
}

}  // namespace

Autoavvio::Autoavvio(QString programma, QString cartella_dati)
    : programma_(std::move(programma)), cartella_dati_(std::move(cartella_dati)) {}

QString Autoavvio::file() const {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QString("autostart/") + identificatore + ".desktop");
}

std::variant<bool, QString> Autoavvio::attivo() const {
    QFile f(file());
    if (!f.exists()) return false;
    if (!f.open(QIODevice::ReadOnly)) return f.fileName() + ": " + f.errorString();
    // An entry the user switched off in the desktop's settings stays off here too.
    for (const QByteArray& riga : f.readAll().split('\n')) {
        const QByteArray r = riga.trimmed();
        if (r == "Hidden=true" || r == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

QString Autoavvio::imposta(bool si) const {
    const QString percorso = file();
    if (!si) {
        QFile f(percorso);
        if (f.exists() && !f.remove()) return percorso + ": " + f.errorString();
        return {};
    }
    if (!QDir().mkpath(QFileInfo(percorso).absolutePath())) return QFileInfo(percorso).absolutePath() + ": cartella non creata";
    return salva(percorso, QString("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 --nascosta\nIcon=%3\n"
                                   "Terminal=false\nX-GNOME-Autostart-enabled=true\n")
                               .arg(nome_prodotto, tra_virgolette(programma_), identificatore)
                               .toUtf8());
}

bool Autoavvio::da_chiedere() const { return !QFile::exists(QDir(cartella_dati_).filePath(marcatore)); }

QString Autoavvio::segna_chiesto() const {
    if (!QDir().mkpath(cartella_dati_)) return cartella_dati_ + ": cartella non creata";
    return salva(QDir(cartella_dati_).filePath(marcatore), "1");
}

}  // namespace orvena::desktop
