#pragma once
// Downloads: saving a file the page hands over into the user's Downloads folder (whole,
// or a large file piece by piece), and opening one of those files afterwards.
#include "comandi/esito.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <filesystem>
#include <variant>

namespace orvena::desktop {

class Apertura;

class Scaricati : public QObject {
public:
    Scaricati(Apertura& apertura, QObject* genitore = nullptr);

    // Decodes and writes on a worker thread; answers the full path.
    void salva_file(const QString& nome, const QString& b64, Rispondi rispondi);
    // Shows the file in its folder, selected; with `apri` (the page asked the user, naming
    // the type) opens the file itself, except one that would run, which is only shown.
    void apri_percorso(const QString& percorso, bool apri, Rispondi rispondi);

    // A large file written as its pieces arrive: a partial file under a free name,
    // renamed to a free final name when complete, removed when given up.
    ~Scaricati() override;
    Esito grande_apri(const QString& nome);
    Esito grande_scrivi(const QString& id, const QString& b64);
    Esito grande_chiudi(const QString& id);
    Esito grande_scarta(const QString& id);

private:
    struct Parziale {
        int fd = -1;
        std::filesystem::path percorso;
        std::string nome;  // the safe final name
        qint64 scritti = 0;
    };
    void chiudi_e_togli(const QString& id);

    Apertura& apertura_;
    QSet<QString> salvati_;  // canonical paths this process saved
    QHash<QString, Parziale> parziali_;
};

// Writes `dati` under a free name made from `nome` in `cartella` (created if missing),
// never overwriting. Answers the path or the Italian error.
Esito salva_in_cartella(const std::filesystem::path& cartella, const QString& nome, const QByteArray& dati);

// The bytes of an attachment sent as base64, within the 100 MiB limit.
std::variant<QByteArray, Esito> decodifica_allegato(const QString& b64);

// Writes all of `n` bytes to `fd`, retrying after interruptions; false on an error (errno).
bool scrivi_tutto(int fd, const char* dati, size_t n);

// Would opening this file run something (a program, a script, a launcher)?
bool eseguibile(const QString& percorso);

}  // namespace orvena::desktop
