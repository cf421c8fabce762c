#pragma once
// Registers the divodidira:// scheme for this user: a launcher file in the XDG data
// folder's applications/ and the default handler entry in mimeapps.list.
#include <QString>

namespace orvena::desktop {

// Empty on success, else the reason.
QString registra_schema_link(const QString& programma);

// A program path quoted for an Exec= line of a desktop entry.
QString tra_virgolette(QString s);

// mimeapps.list with `chiave=valore` set in [Default Applications], the rest untouched.
QString con_predefinito(const QString& mimeapps, const QString& chiave, const QString& valore);

}  // namespace orvena::desktop
