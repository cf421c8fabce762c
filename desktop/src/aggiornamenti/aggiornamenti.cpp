#include "aggiornamenti/aggiornamenti.h"

#include "identita.h"
#include "regole/versione.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <iostream>

namespace orvena::desktop {
namespace {

constexpr int primo_controllo_ms = 90 * 1000;
constexpr int intervallo_ms = 6 * 60 * 60 * 1000;
constexpr int attesa_massima_ms = 30000;

void scrivi_errore(const QString& testo) { std::cerr << testo.toStdString() << std::endl; }

}  // namespace

Aggiornamenti::Aggiornamenti(ImpostazioniAggiornamenti impostazioni, AzioniAggiornamenti azioni, QObject* genitore)
    : QObject(genitore), imp_(std::move(impostazioni)), azioni_(std::move(azioni)), installazione_(rete_) {
    // The saved proxy is the web view's; the host's own update requests go direct.
    rete_.setProxy(QNetworkProxy::NoProxy);
    periodico_.setInterval(intervallo_ms);
    connect(&periodico_, &QTimer::timeout, this, [this] { cerca(false); });
}

void Aggiornamenti::avvia_periodico() {
    QTimer::singleShot(primo_controllo_ms, this, [this] {
        cerca(false);
        periodico_.start();
    });
}

bool Aggiornamenti::gestito_da_pacchetti(const QString& programma) {
    const QFileInfo file(programma);
    return programma == programma_installato || !file.isWritable() || !QFileInfo(file.absolutePath()).isWritable();
}

void Aggiornamenti::cerca(bool manuale) {
    if (imp_.spenti || in_corso_) return;
    in_corso_ = true;
    if (pendente_) {
        if (!manuale) return fine();
        return installa(*pendente_);
    }
    controlla([this, manuale](Esito esito) {
        if (const auto* errore = std::get_if<QString>(&esito)) {
            scrivi_errore(QStringLiteral("Ricerca degli aggiornamenti: ") + *errore);
            return fine();
        }
        auto& trovato_ = std::get<std::optional<Trovato>>(esito);
        if (trovato_) return trovato(std::move(*trovato_), manuale);
        if (manuale)
            if (auto e = azioni_.notifica(QStringLiteral("Orvena Chat è aggiornata")); !e.isEmpty()) scrivi_errore(e);
        fine();
    });
}

void Aggiornamenti::controlla(std::function<void(Esito)> fatto) {
    if (imp_.origine.isEmpty()) return fatto(QStringLiteral("nessun server degli aggiornamenti configurato"));
    QNetworkRequest richiesta(QUrl(imp_.origine + "/updates/chat-desktop/" + imp_.piattaforma + ".json"));
    richiesta.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    richiesta.setTransferTimeout(attesa_massima_ms);
    QNetworkReply* risposta = rete_.get(richiesta);
    connect(risposta, &QNetworkReply::finished, this, [this, risposta, fatto] {
        risposta->deleteLater();
        const int stato = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (risposta->error() != QNetworkReply::NoError) return fatto(risposta->errorString());
        if (stato == 204) return fatto(std::nullopt);
        if (stato < 200 || stato > 299) return fatto(QStringLiteral("risposta %1").arg(stato));
        auto manifesto = leggi_manifesto(risposta->read(manifesto_massimo + 1), imp_.piattaforma);
        if (auto* e = std::get_if<QString>(&manifesto)) return fatto(*e);
        auto& rilascio = std::get<Rilascio>(manifesto);
        if (confronta_versioni(rilascio.versione, imp_.versione.toStdString()).value_or(0) <= 0) return fatto(std::nullopt);
        // Newer by the manifest: the signature must say so too.
        auto firma = firma_del_rilascio(imp_.chiave, rilascio, imp_.piattaforma);
        if (auto* e = std::get_if<QString>(&firma)) return fatto(*e);
        fatto(Trovato{std::move(rilascio), std::move(std::get<FirmaVerificata>(firma))});
    });
}

void Aggiornamenti::trovato(Trovato t, bool manuale) {
    const QString versione = QString::fromStdString(t.rilascio.versione);
    if (gestito_da_pacchetti(imp_.programma)) {
        // Told once per version by the periodic check, every time when asked.
        if (manuale || annunciata_ != versione) {
            annunciata_ = versione;
            if (auto e = azioni_.notifica("Orvena Chat " + versione +
                                          " è disponibile: aggiornala con il gestore dei pacchetti del sistema.");
                !e.isEmpty())
                scrivi_errore(e);
        }
        return fine();
    }
    if (manuale || azioni_.finestra_visibile()) {
        rendi_pendente(std::move(t));
        return fine();
    }
    // Hidden: installed and restarted at once, unless that would cut a call or a transfer.
    auto pronto = std::make_shared<Trovato>(std::move(t));
    azioni_.attivita_in_corso([this, pronto](bool occupata) {
        if (!occupata) return installa(*pronto);
        rendi_pendente(std::move(*pronto));
        fine();
    });
}

void Aggiornamenti::rendi_pendente(Trovato t) {
    const QString versione = QString::fromStdString(t.rilascio.versione);
    pendente_ = std::move(t);
    if (auto e = azioni_.testo_menu("Riavvia per aggiornare (" + versione + ")"); !e.isEmpty())
        scrivi_errore(QStringLiteral("Menu degli aggiornamenti: ") + e);
    if (auto e = azioni_.notifica(QStringLiteral("Aggiornamento pronto: riavvia Orvena Chat")); !e.isEmpty())
        scrivi_errore(e);
}

void Aggiornamenti::installa(const Trovato& t) {
    if (gestito_da_pacchetti(imp_.programma)) {
        scrivi_errore(QStringLiteral("Installazione dell’aggiornamento: il programma è gestito dal gestore dei pacchetti"));
        return fine();
    }
    installazione_.esegui(t.rilascio.url, t.firma, imp_.programma, [this](QString errore) {
        if (!errore.isEmpty()) {
            scrivi_errore(QStringLiteral("Installazione dell’aggiornamento: ") + errore);
            return fine();
        }
        fine();
        azioni_.riavvia();
    });
}

void Aggiornamenti::fine() { in_corso_ = false; }

}  // namespace orvena::desktop
