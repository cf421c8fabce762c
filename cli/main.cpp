// orvena-nucleo: the native command-line host over the core, a development and test
// tool that can act as the phone. It keeps the archive as plain files in a folder.
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cartella.h"
#include "nucleo/nucleo.h"
#include "nucleo/operazioni.h"
#include "web/nucleo_web.h"

namespace {

constexpr const char* uso = R"(uso:
  orvena-nucleo --archivio CARTELLA --server URL chiama METODO 'ARGS_JSON'
  orvena-nucleo --archivio CARTELLA --server URL comando NOME 'DATI_JSON'
  orvena-nucleo --archivio CARTELLA --server URL tipizzato METODO 'ARGS_JSON'
  orvena-nucleo --archivio CARTELLA --server URL sessione
  orvena-nucleo --archivio CARTELLA --server URL sincronizza [ATTESA [VOLTE]]

Esegue un'operazione del nucleo sull'archivio in CARTELLA e stampa la risposta JSON su
una riga. `tipizzato` raggiunge le operazioni che esistono solo nell'interfaccia tipizzata.
`sessione` legge da stdin una richiesta per riga, come array JSON
["chiama"|"comando"|"tipizzato", NOME, ARGOMENTI], e rilegge la cartella prima di ognuna,
cosi' vede quello che altri processi vi hanno scritto.
`sincronizza` riceve in continuazione (VOLTE passaggi, 0 = senza fine; ATTESA secondi di
attesa lunga, al massimo 50, predefinito 50): stampa la risposta di ogni passaggio che ha
portato qualcosa, riprova dopo 2,5 s se la rete manca, si ferma se il dispositivo e' stato
scollegato.

ATTENZIONE: l'archivio in CARTELLA e' salvato NON cifrato (chiavi comprese). Strumento
per sviluppo e test.
)";

// Routes one request and returns the answer as JSON text. Any type other than the first two is
// handled as "tipizzato", so callers check it with tipo_valido first. The typed table is searched
// before the general one, so its entry wins when both know a name.
std::string esegui(NucleoWeb& web, const std::string& tipo, const std::string& nome, const std::string& argomenti) {
    if (tipo == "chiama") return web.chiama(nome, argomenti);
    if (tipo == "comando") return web.nucleo().comando(nome, argomenti);
    const VoceMetodo* voce = trova_metodo_tipizzato(nome);
    if (voce == nullptr) voce = trova_metodo(nome);
    if (voce == nullptr) return risposta_errore(testi::metodo_sconosciuto, 0);
    // Bad arguments or a failing operation become an error answer here, so a session can go on to
    // its next line.
    try {
        return voce->esegui(web.nucleo(), Argomenti(argomenti));
    } catch (const std::exception& errore) {
        return risposta_errore(errore.what(), 0);
    }
}

bool tipo_valido(const std::string& tipo) { return tipo == "chiama" || tipo == "comando" || tipo == "tipizzato"; }

// Answers one request per input line until the input ends. Each valid request is a full cycle of
// reading the folder, running and writing the changes; an invalid type gets a 400 answer without
// touching the folder.
int sessione(NucleoWeb& web, archivio::FileSet& file, const std::filesystem::path& cartella) {
    std::string riga;
    while (std::getline(std::cin, riga)) {
        // Blank lines get no answer, so a caller pairing requests with answers must not count
        // them.
        if (riga.empty()) continue;
        Argomenti richiesta(riga);
        std::string tipo = richiesta.stringa(0);
        std::string risposta_testo;
        if (!tipo_valido(tipo)) {
            risposta_testo = risposta_errore("richiesta non valida", 400);
        } else {
            // Refills the same set the core was given a pointer to, so the core need not be
            // rebuilt.
            file.sostituisci(leggi_cartella(cartella));
            risposta_testo = esegui(web, tipo, richiesta.stringa(1), richiesta.stringa(2));
            scrivi_cambiati(cartella, file.cambiati());
        }
        // std::endl flushes, so a program on the other end of a pipe gets this answer before it
        // sends the next request.
        std::cout << risposta_testo << std::endl;
    }
    return 0;
}

// Receives until told to stop: every pass's files are written before the next begins,
// which is what lets the next pass confirm the queue.
int sincronizza(NucleoWeb& web, archivio::FileSet& file, const std::filesystem::path& cartella, int attesa, long volte) {
    const std::string args = "[" + std::to_string(attesa) + "]";
    // Failed passes count too: with volte 3 the loop ends after three passes, whatever they
    // brought. A negative count runs none.
    for (long i = 0; volte == 0 || i < volte; ++i) {
        file.sostituisci(leggi_cartella(cartella));
        const std::string risposta_testo = web.chiama("sincronizza", args);
        // Written before the answer is examined, so changes are kept even when the pass reports an
        // error.
        scrivi_cambiati(cartella, file.cambiati());
        const auto v = boost::json::parse(risposta_testo);
        const auto& o = v.as_object();
        // A missing key or an empty array counts as empty; any other value does not. With "chat"
        // [] and "notifiche" holding one item, the pass is printed.
        const auto vuoto = [&](const char* k) { return !o.contains(k) || (o.at(k).is_array() && o.at(k).as_array().empty()); };
        if (o.contains("errore")) {
            std::cout << risposta_testo << std::endl;
            // The presence of the key decides, not its value.
            if (o.contains("scollegato")) return 1;
            // Without this pause a lost network would make the loop spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        } else if (!vuoto("chat") || !vuoto("notifiche")) {
            std::cout << risposta_testo << std::endl;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string cartella_testo, server;
    std::vector<std::string> resto;
    // A repeated option keeps its last value. An option that is the last word has no value to
    // take, so it lands in resto with the positional words.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << uso;
            return 0;
        }
        if (args[i] == "--archivio" && i + 1 < args.size()) {
            cartella_testo = args[++i];
        } else if (args[i] == "--server" && i + 1 < args.size()) {
            server = args[++i];
        } else {
            resto.push_back(args[i]);
        }
    }
    // Exactly one of three shapes must match: a type with name and arguments, "sessione" alone, or
    // "sincronizza" with up to two numbers.
    bool una_chiamata = resto.size() == 3 && tipo_valido(resto[0]);
    bool in_sessione = resto.size() == 1 && resto[0] == "sessione";
    bool ricevi = !resto.empty() && resto.size() <= 3 && resto[0] == "sincronizza";
    if (cartella_testo.empty() || server.empty() || !(una_chiamata || in_sessione || ricevi)) {
        std::cerr << uso;
        return 2;
    }

    try {
        std::filesystem::path cartella(cartella_testo);
        // Declared before the core, which holds its address, so it is destroyed after it. It is
        // also filled first, so the core starts from the folder's content.
        archivio::FileSet file;
        file.sostituisci(leggi_cartella(cartella));
        Ambiente ambiente;
        ambiente.file = &file;
        NucleoWeb web(server, ambiente);
        if (in_sessione) return sessione(web, file, cartella);
        if (ricevi)
            return sincronizza(web, file, cartella, resto.size() > 1 ? std::stoi(resto[1]) : 50,
                               resto.size() > 2 ? std::stol(resto[2]) : 0);
        std::string risposta_testo = esegui(web, resto[0], resto[1], resto[2]);
        // Files are written before the answer is printed, so a caller that sees the answer can
        // rely on the folder. Exit code 0 only means an answer was produced: an unknown method is
        // reported inside the JSON.
        scrivi_cambiati(cartella, file.cambiati());
        std::cout << risposta_testo << std::endl;
        return 0;
    } catch (const std::exception& errore) {
        std::cerr << "orvena-nucleo: " << errore.what() << std::endl;
        return 1;
    }
}
