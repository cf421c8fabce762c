/*
 * Asks polkit about the user by running pkcheck and turns its exit code into an answer. Both
 * requests return at once and answer later, from the callback that the private pkcheck method
 * calls when the process ends or cannot start. They differ in whether polkit may put a dialog to
 * the user.
 */
#include "comandi/verifica_utente.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>

namespace orvena::desktop {
namespace {

// pkcheck's answers.
constexpr int si = 0, no = 1, serve_agente = 2, annullata = 3;
const QString non_disponibile = QStringLiteral("polkit non risponde su questo computer (serve Orvena Chat installata dal pacchetto).");

}  // namespace

// fine gets the exit code, or -1 when the process crashed or never started. The process asked
// about is this application itself.
void VerificaUtente::pkcheck(bool interazione, std::function<void(int, QString)> fine) {
    auto* p = new QProcess(this);
    QStringList argomenti{"--action-id", azione_sblocca, "--process", QString::number(QCoreApplication::applicationPid())};
    if (interazione) argomenti << "--allow-user-interaction";
    connect(p, &QProcess::finished, this, [p, fine](int codice, QProcess::ExitStatus stato) {
        p->deleteLater();
        fine(stato == QProcess::NormalExit ? codice : -1, QString::fromUtf8(p->readAllStandardError()).trimmed());
    });
    connect(p, &QProcess::errorOccurred, this, [p, fine](QProcess::ProcessError e) {
        // The other errors, such as a crash, are followed by finished, which answers; answering
        // here too would call fine twice.
        if (e != QProcess::FailedToStart) return;
        p->deleteLater();
        fine(-1, QStringLiteral("pkcheck non trovato"));
    });
    p->start("pkcheck", argomenti);
}

void VerificaUtente::disponibile(Rispondi rispondi) {
    pkcheck(false, [rispondi](int codice, const QString&) {
        // Allowed outright, or allowed after authentication: polkit knows the action.
        const bool ok = codice == si || codice == serve_agente;
        QJsonObject out{{"disponibile", ok}};
        if (!ok) out.insert("motivo", codice == no ? QStringLiteral("polkit non lo consente a questo utente.") : non_disponibile);
        rispondi(Esito::valore_(out));
    });
}

// Refused and dismissed are both a plain false. Code 2 despite the allowed interaction means
// nobody could ask, so it is an error, as is -1.
void VerificaUtente::verifica(Rispondi rispondi) {
    pkcheck(true, [rispondi](int codice, const QString&) {
        if (codice == si) return rispondi(Esito::valore_(true));
        if (codice == no || codice == annullata) return rispondi(Esito::valore_(false));
        if (codice == serve_agente)
            return rispondi(Esito::errore_(QStringLiteral("Nessun agente polkit risponde: il blocco non si può usare su questo computer.")));
        rispondi(Esito::errore_(non_disponibile));
    });
}

}  // namespace orvena::desktop
