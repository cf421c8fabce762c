/*
 * Opens an account's archive and runs operations on its state under one lock. apri loads the files
 * and builds the object; later operations pass through bloccato, which checks the generation,
 * hands a Sessione to the operation and writes the files at the end if salva() was called. comando
 * looks a name up in the command table and runs the entry inside that lock or outside it.
 */
#include "nucleo/nucleo.h"

#include <boost/json/object.hpp>

#include "nucleo/operazioni.h"
#include "profilo_mls/gruppi_mls.h"

archivio::StatoNucleo& Sessione::stato() { return nucleo_.stato_; }
archivio::MlsKeyStore& Sessione::mls() { return nucleo_.mls_; }
archivio::FileSet& Sessione::file() { return nucleo_.file_; }
trasporto::Server Sessione::server_api() { return nucleo_.server_api(trasporto::token_richiesto(nucleo_.stato_)); }
void Sessione::salva() { nucleo_.da_scrivere_ = true; }

// Clearing the flag first means a failed write is not repeated: con_blocco's catch block calls
// this again, finds nothing to do and rethrows the original error.
void Nucleo::scrivi_se_cambiato() {
    if (!da_scrivere_) return;
    da_scrivere_ = false;
    archivio::salva(file_, stato_, mls_);
}

std::unique_ptr<Nucleo> Nucleo::apri(std::string_view, cripto::ByteView, std::string_view server,
                                     Ambiente ambiente) {
    archivio::FileSet& file = ambiente.file ? *ambiente.file : archivio::module_file_set();
    archivio::Caricato caricato;
    try {
        caricato = archivio::carica(file);
    } catch (const std::exception& errore) {
        throw ErroreNucleo(ErroreNucleo::Tipo::Archivio, errore.what());
    }
    while (!server.empty() && server.back() == '/') server.remove_suffix(1);
    // Uses new because the constructor is private, out of reach of std::make_unique.
    std::unique_ptr<Nucleo> n(new Nucleo(file, std::move(caricato), std::string(server), ambiente));
    try {
        // No lock or generation check is needed: the object has not been handed to any caller yet
        // and its state was just loaded.
        Sessione s(*n);
        gruppi_mls::salta_all_apertura(s);
        n->scrivi_se_cambiato();
    } catch (const std::exception& errore) {
        throw ErroreNucleo(ErroreNucleo::Tipo::Archivio, errore.what());
    }
    return n;
}

// Only pointers and a reference are kept, so whatever `ambiente` supplies must outlive this
// object.
Nucleo::Nucleo(archivio::FileSet& file, archivio::Caricato caricato, std::string server, const Ambiente& ambiente)
    : file_(file),
      stato_(std::move(caricato.stato)),
      mls_(std::move(caricato.mls)),
      server_(std::move(server)),
      orologio_(ambiente.orologio ? ambiente.orologio : &orologio_di_sistema()),
      casuale_(ambiente.casuale ? ambiente.casuale : &cripto::system_random()),
      http_(ambiente.http ? ambiente.http : &trasporto::http_di_sistema()) {}

// Another writer over the same archive (another core object, another process) raised
// the generation: take its state instead of overwriting it with ours.
void Nucleo::controlla_generazione() {
    // Called with the lock held, before the operation sees the state. Any difference reloads, not
    // just a higher number.
    if (archivio::generazione(file_) == stato_.gen) return;
    archivio::Caricato caricato;
    try {
        caricato = archivio::carica(file_);
    } catch (const std::exception& errore) {
        throw ErroreChiamata(errore.what(), 0);
    }
    // Replaced only after the whole load succeeded, so a failed load leaves the state and keys in
    // memory as they were.
    stato_ = std::move(caricato.stato);
    mls_ = std::move(caricato.mls);
}

std::string Nucleo::stato() {
    return bloccato([](Sessione& s) -> json::value {
        const auto& st = s.stato();
        auto nullable = [](const std::optional<std::string>& v) { return v ? json::value(*v) : json::value(nullptr); };
        bool registrato = st.token.has_value();
        json::object out;
        out["registrato"] = registrato;
        out["id"] = nullable(st.id);
        out["numero"] = nullable(st.numero);
        out["nomeUtente"] = nullable(st.nome_utente);
        out["nomeProfilo"] = nullable(st.nome_profilo);
        // Only the first 12 characters of the hash are given out, not the whole of it.
        out["foto"] = st.foto_mia ? json::value(st.foto_mia->sha256.substr(0, 12)) : json::value(nullptr);
        out["info"] = st.info_mia;
        out["principale"] = !st.dispositivo.has_value();
        out["dispositivo"] = nullable(st.dispositivo);
        out["collegaInCorso"] = !registrato && st.collega.has_value();
        return out;
    });
}

std::string Nucleo::cancella_tutto() {
    return bloccato([](Sessione& s) -> json::value {
        // salva() is not called, so con_blocco does not write the state back after the deletion.
        archivio::cancella(s.file(), s.stato(), s.mls());
        return json::object{{"ok", true}};
    });
}

std::string Nucleo::comando(std::string_view nome, std::string_view dati) {
    const VoceComando* voce = trova_comando(nome);
    if (voce == nullptr) return risposta_errore(testi::comando_sconosciuto, 400);
    Dati letti(dati);
    // A `fuori` entry runs without the lock because blocco_ is not re-entrant: it can take the
    // lock itself for parts of its work. Nothing here catches its exceptions, so it must turn
    // failures into answer text itself, which bloccato does for the other entries.
    if (voce->fuori) return voce->fuori(*this, letti);
    return bloccato([&](Sessione& s) { return voce->bloccato(s, letti); });
}
