// Nucleo: the core object. It owns one account's archive and talks to one chat server.
// The typed interface is this class; NucleoWeb (web/) is the facade the page uses.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <set>
#include <string>
#include <type_traits>
#include <string_view>

#include "allegati/cache.h"
#include "archivio/archivio.h"
#include "cripto/random.h"
#include "grandi/in_uso.h"
#include "nucleo/chiamata.h"
#include "nucleo/orologio.h"
#include "trasporto/server.h"

// Only construction raises it; its one kind is Archivio, carrying the load error.
class ErroreNucleo : public std::runtime_error {
public:
    enum class Tipo { Archivio };
    ErroreNucleo(Tipo tipo, const std::string& testo) : std::runtime_error(testo), tipo_(tipo) {}
    Tipo tipo() const { return tipo_; }

private:
    Tipo tipo_;
};

// What the core is given from outside; unset members take the system's own.
struct Ambiente {
    archivio::FileSet* file = nullptr;  // default: the module's file set
    Orologio* orologio = nullptr;
    cripto::RandomSource* casuale = nullptr;
    trasporto::Http* http = nullptr;
};

class Nucleo;

// The archive while an operation holds the lock.
class Sessione {
public:
    Sessione(Nucleo& nucleo) : nucleo_(nucleo) {}
    archivio::StatoNucleo& stato();
    archivio::MlsKeyStore& mls();
    archivio::FileSet& file();
    Nucleo& nucleo() { return nucleo_; }
    // Requests to the chat server with this device's token: "Non sei registrato" (401)
    // without one.
    trasporto::Server server_api();
    // Every operation that changed the state calls this before it returns. The files are
    // written once, when the operation leaves the lock (or fails): the host keeps them
    // only after the call anyway.
    void salva();

private:
    Nucleo& nucleo_;
};

class Nucleo {
public:
    // "Apre (o crea) l'archivio cifrato." `cartella` and `chiave` are accepted and unused:
    // the archive is the file set its host fills. Throws ErroreNucleo.
    static std::unique_ptr<Nucleo> apri(std::string_view cartella, cripto::ByteView chiave,
                                        std::string_view server, Ambiente ambiente = {});

    // Typed operations, one per operation; each answers JSON text and never throws.
    std::string stato();
    std::string comando(std::string_view nome, std::string_view dati);
    std::string cancella_tutto();

    const std::string& server() const { return server_; }
    Orologio& orologio() const { return *orologio_; }
    cripto::RandomSource& casuale() const { return *casuale_; }
    // Requests to the chat server, with the token when the operation needs the account.
    trasporto::Server server_api(std::optional<std::string> token = std::nullopt) const {
        return trasporto::Server(*http_, server_, std::move(token));
    }

    // Attachment ciphertexts fetched ahead of reading.
    allegati::Cache& cache_allegati() { return cache_allegati_; }

    // A file's bytes handed with the next call instead of as Base64 inside its JSON (the
    // web facade's path for big uploads); the operation that reads `dati` takes them.
    void imposta_binario(cripto::Bytes dati) { binario_ = std::move(dati); }
    std::optional<cripto::Bytes> prendi_binario() {
        auto out = std::move(binario_);
        binario_.reset();
        return out;
    }

    // One synchronisation pass at a time: false when one is running already.
    bool inizia_sincronizzazione() { return !sincronizzando_.exchange(true); }
    void fine_sincronizzazione() { sincronizzando_ = false; }
    // The queue position the server was last told was applied (this process's memory).
    std::uint64_t confermato = 0;
    // The last presence signal sent (online, when) and the contacts' latest, in memory
    // only: presence is not part of the archive.
    std::optional<std::pair<bool, std::int64_t>> presenza_inviata;
    std::map<std::string, std::pair<bool, std::int64_t>> presenze;

    // Large-file jobs with an operation running, and those cancelled in this run.
    grandi::Segnati grandi_in_uso;
    grandi::Segnati grandi_annullati;

    // The network kind the interface last reported: automatic downloads depend on it.
    bool wifi() const { return wifi_; }
    void imposta_wifi(bool si) { wifi_ = si; }

    // Runs op(Sessione&) -> json::value under the archive lock after the generation
    // check; turns failures into the error answer.
    template <class Op>
    std::string bloccato(Op&& op);
    // The same, returning op's value and letting failures through: for operations that
    // take the lock more than once, releasing it while they wait on the network.
    template <class Op>
    auto con_blocco(Op&& op);

private:
    friend class Sessione;
    Nucleo(archivio::FileSet& file, archivio::Caricato caricato, std::string server, const Ambiente& ambiente);
    void controlla_generazione();
    // Writes stato.bin and mls.bin when an operation saved since they were last written.
    void scrivi_se_cambiato();

    std::mutex blocco_;  // not re-entrant: an operation takes it once
    archivio::FileSet& file_;
    archivio::StatoNucleo stato_;
    archivio::MlsKeyStore mls_;
    std::string server_;
    Orologio* orologio_;
    cripto::RandomSource* casuale_;
    trasporto::Http* http_;
    bool wifi_ = true;
    allegati::Cache cache_allegati_;
    std::optional<cripto::Bytes> binario_;
    std::atomic<bool> sincronizzando_{false};
    bool da_scrivere_ = false;  // the state changed since the files were last written
};

template <class Op>
auto Nucleo::con_blocco(Op&& op) {
    std::lock_guard<std::mutex> lock(blocco_);
    controlla_generazione();
    Sessione sessione(*this);
    try {
        if constexpr (std::is_void_v<decltype(op(sessione))>) {
            op(sessione);
            scrivi_se_cambiato();
        } else {
            auto risultato = op(sessione);
            scrivi_se_cambiato();
            return risultato;
        }
    } catch (...) {
        scrivi_se_cambiato();
        throw;
    }
}

template <class Op>
std::string Nucleo::bloccato(Op&& op) {
    return protetto([&]() -> json::value { return con_blocco(op); });
}
