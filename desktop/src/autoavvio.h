#pragma once
// Starting at log-on: the per-user XDG autostart entry, which starts the program with
// `--nascosta`; and the first-run marker that says the user was asked once.
#include <QString>

#include <variant>

namespace orvena::desktop {

class Autoavvio {
public:
    // `programma`: the path the entry starts; `cartella_dati`: where the marker lives.
    Autoavvio(QString programma, QString cartella_dati);

    // On when the entry exists and is not switched off inside; the error text when the
    // entry cannot be read.
    std::variant<bool, QString> attivo() const;
    // Writes or removes the entry; empty on success, else the error.
    QString imposta(bool si) const;

    // The user has not been asked yet (no marker).
    bool da_chiedere() const;
    // Writes the marker "1"; empty on success, else the error.
    QString segna_chiesto() const;

    QString file() const;

private:
    QString programma_;
    QString cartella_dati_;
};

}  // namespace orvena::desktop
