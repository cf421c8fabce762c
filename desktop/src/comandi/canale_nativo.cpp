/*
 * Turns each request text from the page into one native command and sends its result back as a
 * signal carrying the same id. invoca() checks the sender and the id, esegui() picks the command
 * by name, and the Rispondi callback carries the outcome back, either at once or after a keyring,
 * network or dialog answer. Two pieces of state outlast a single request: whether this page has
 * had the archive key, and whether a proxy question is open. Late answers go through a QPointer,
 * because the channel may be gone by then.
 */
#include "comandi/canale_nativo.h"

#include "identita.h"
#include "pagina/pagina_app.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace orvena::desktop {
namespace {

// A missing key or a value that is not a string gives an empty text, so each command must cope
// with an empty argument.
QString testo(const QJsonObject& args, const char* chiave) { return args.value(chiave).toString(); }

}  // namespace

CanaleNativo::CanaleNativo(QWebEnginePage* pagina, Apertura& apertura, ProxySalvato& proxy, Notifiche& notifiche,
                           AzioniFinestra azioni, QObject* genitore)
    : QObject(genitore),
      pagina_(pagina),
      apertura_(apertura),
      proxy_(proxy),
      notifiche_(notifiche),
      azioni_(std::move(azioni)),
      chiave_(15000, this),
      scaricati_(apertura, this),
      anteprima_(this),
      verifica_(this) {
    // A new load is a new page, which needs the key again; without this reset a reload would be
    // refused it until the program restarts.
    if (pagina) connect(pagina, &QWebEnginePage::loadStarted, this, [this] { chiave_stato_ = Chiave::libera; });
}

void CanaleNativo::invoca(const QString& richiesta) {
    // The channel is only offered to our own main frame; a page that navigated away
    // (it cannot, but a hostile one would try) gets nothing.
    if (!pagina_ || !PaginaApp::nostra(pagina_->url())) return;
    // Malformed JSON, or JSON that is not an object, becomes an empty object here; its id is then
    // undefined and the request is dropped below.
    const QJsonObject r = QJsonDocument::fromJson(richiesta.toUtf8()).object();
    const QJsonValue id = r.value("id");
    // Without a numeric id the page could not match an answer to its call, so none is sent.
    if (!id.isDouble()) return;
    QPointer<CanaleNativo> io(this);
    esegui(r.value("comando").toString(), r.value("args").toObject(), [io, id](Esito esito) {
        if (!io) return;
        QJsonObject out{{"id", id}, {"ok", esito.ok}};
        if (esito.ok) out.insert("valore", esito.valore);
        else out.insert("errore", esito.errore);
        emit io->risposta(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
    });
}

// Each branch uses rispondi for one answer: quick commands call it here, slower ones take it over
// and call it later.
void CanaleNativo::esegui(const QString& comando, const QJsonObject& args, Rispondi rispondi) {
    if (comando == "chiave_archivio") {
        if (chiave_stato_ != Chiave::libera)
            return rispondi(Esito::errore_(QStringLiteral("La chiave dell’archivio è già stata data a questa pagina.")));
        // Set before asking, for two reasons: a second request made while the keyring is still
        // working is refused, and chiedi() can answer before it returns, in which case a later
        // assignment would overwrite the final state.
        chiave_stato_ = Chiave::chiesta;
        QPointer<CanaleNativo> io(this);
        return chiave_.chiedi([io, rispondi = std::move(rispondi)](Esito esito) {
            if (io) io->chiave_stato_ = esito.ok ? Chiave::data : Chiave::libera;
            rispondi(std::move(esito));
        });
    }
    if (comando == "salva_file") return scaricati_.salva_file(testo(args, "nome"), testo(args, "b64"), std::move(rispondi));
    if (comando == "apri_percorso")
        return scaricati_.apri_percorso(testo(args, "percorso"), args.value("apri").toBool(false), std::move(rispondi));
    if (comando == "grande_apri") return rispondi(scaricati_.grande_apri(testo(args, "nome")));
    if (comando == "grande_scrivi") return rispondi(scaricati_.grande_scrivi(testo(args, "id"), testo(args, "b64")));
    if (comando == "grande_chiudi") return rispondi(scaricati_.grande_chiudi(testo(args, "id")));
    if (comando == "grande_scarta") return rispondi(scaricati_.grande_scarta(testo(args, "id")));
    if (comando == "anteprima_link") return anteprima_.chiedi(testo(args, "url"), std::move(rispondi));
    if (comando == "apri_link") return rispondi(apertura_.apri_link(testo(args, "url")));
    if (comando == "notifica")
        return rispondi(notifiche_.mostra(testo(args, "titolo"), testo(args, "testo"), testo(args, "chat")));
    if (comando == "contatore") {
        // A missing or non-numeric n becomes -1 and fails the range check. That check comes before
        // the cast, since converting an out-of-range double is undefined. The comparison then
        // rejects fractions: 2.5 is cast to 2, which differs from 2.5.
        const double n = args.value("n").toDouble(-1);
        if (n < 0 || n > 4294967295.0 || n != static_cast<double>(static_cast<quint32>(n)))
            return rispondi(Esito::errore_(QStringLiteral("Aggiornamento del contatore: numero non valido")));
        const QString errore = azioni_.contatore(static_cast<quint32>(n));
        return rispondi(errore.isEmpty() ? Esito::valore_(QJsonValue::Null) : Esito::errore_(errore));
    }
    if (comando == "verifica_disponibile") return verifica_.disponibile(std::move(rispondi));
    if (comando == "verifica_identita") return verifica_.verifica(std::move(rispondi));
    if (comando == "versione") return rispondi(Esito::valore_(QString(versione)));
    if (comando == "proxy_attuale") return rispondi(proxy_.attuale());
    if (comando == "imposta_proxy") return imposta_proxy(args.value("url"), std::move(rispondi));
    if (comando == "riavvia") {
        // The answer goes out first, while the page that asked is still there to receive it.
        rispondi(Esito::valore_(QJsonValue::Null));
        return azioni_.riavvia();
    }
    // An unknown name still gets an answer, so the page's call does not wait for ever.
    rispondi(Esito::errore_(QStringLiteral("Comando sconosciuto: ") + comando));
}

void CanaleNativo::imposta_proxy(const QJsonValue& url, Rispondi rispondi) {
    // Checked before the question, so the user is never asked to confirm an address that would be
    // refused afterwards.
    Esito controllo = proxy_.controlla(url);
    if (!controllo.ok) return rispondi(std::move(controllo));
    // One question at a time: a page that repeats the request cannot pile up dialogs. The second
    // test matters because calling an empty std::function throws.
    if (conferma_aperta_ || !azioni_.conferma)
        return rispondi(Esito::errore_(QStringLiteral("La conferma del proxy è già aperta.")));
    conferma_aperta_ = true;
    // controlla() answers null for an absent or blank address, which means removing the proxy.
    const bool togli = controllo.valore.isNull();
    const QString domanda =
        togli ? QStringLiteral("Togliere il proxy? Dal prossimo avvio Orvena Chat si collegherà direttamente.")
              : QStringLiteral("Usare il proxy %1? Dal prossimo avvio tutto il traffico di Orvena Chat passerà da lì.")
                    .arg(controllo.valore.toString());
    QPointer<CanaleNativo> io(this);
    // The question shows the checked, displayable form, while the callback keeps the url as the
    // page sent it, because imposta() needs the password that may be inside.
    azioni_.conferma(QStringLiteral("Proxy di Orvena Chat"), domanda,
                     togli ? QStringLiteral("&Togli il proxy") : QStringLiteral("&Usa questo proxy"),
                     [io, url, rispondi = std::move(rispondi)](bool si) {
                         // If the channel was destroyed while the dialog was open, nothing is
                         // changed and nobody is answered.
                         if (!io) return;
                         // Released for a yes and a no alike, otherwise one refusal would block
                         // later proxy changes.
                         io->conferma_aperta_ = false;
                         if (!si) return rispondi(Esito::errore_(QStringLiteral("Cambio del proxy annullato.")));
                         io->proxy_.imposta(url, rispondi);
                     });
}

}  // namespace orvena::desktop
