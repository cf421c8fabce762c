// orvena-server: the reference chat server. It relays and stores ciphertext only.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json.hpp>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ascoltatore.h"
#include "segreto.h"
#include "sms.h"
#include "vari/testo.h"

namespace {

// Runs the chat server, or one operator command on the same database. Options are read first into
// `config` and a few local strings, while the other words gather in `comando`; the database, clock
// and store are then opened, and a command answers and exits before any secret, folder or listener
// is set up. Otherwise the server's parts are built in the order they depend on each other,
// leftovers are tidied, and a single io_context serves the listener, the cleaning timer and the
// signals until a stop. Errors thrown after the options are read end in one catch.
constexpr const char* uso = R"(uso:
  orvena-server [--ascolta 127.0.0.1:PORTA] [--dati FILE.sqlite] [--origine-pagina ORIGINE]...
                [--bit-prova N] [--file-sms FILE] [--max-dispositivi N] [--orologio-file FILE]
                [--attesa-intestazioni S] [--max-connessioni N] [--max-connessioni-rete N]
                [--invii-al-minuto N] [--coda-max-elementi N] [--coda-max-mib N] [--rete-fidata RETE]...
                [--allegati CARTELLA] [--quota-allegati-mib N]
                [--grandi CARTELLA] [--quota-grandi-mib N]
                [--riunioni URL --riunioni-chiave CHIAVE [--riunioni-segreto-file FILE]]
                [--diagnosi-chiamate]
  orvena-server --dati FILE.sqlite crea-account
  orvena-server --dati FILE.sqlite crea-dispositivo ACCOUNT
  orvena-server --dati FILE.sqlite segnalazioni
  orvena-server --dati FILE.sqlite riscatta-codice drive|social CODICE
  orvena-server --dati FILE.sqlite diagnosi CHIAMATA

Predefiniti: --ascolta 127.0.0.1:8470, --dati $XDG_DATA_HOME/orvena-chat/server.sqlite.
--origine-pagina ammette le chiamate da quella origine (CORS), ripetibile.
--bit-prova è la difficoltà della prova di lavoro chiesta prima di un SMS (da 0 a 28, predefinito 20).
--file-sms (per lo sviluppo) scrive ogni codice di verifica come riga "NUMERO CODICE" in quel
  file, leggibile solo dal proprietario; senza, la registrazione risponde 503.
--max-dispositivi è il numero di dispositivi collegati ammessi per account, oltre al telefono
  principale (da 1 a 100, predefinito 4).
--orologio-file (per i test) legge l'ora, in millisecondi dal 1970, da quel file.
--attesa-intestazioni è il tempo in secondi entro cui un client deve mandare la riga e le
  intestazioni di una richiesta, o viene chiuso (da 1 a 120, predefinito 10).
--max-connessioni è il numero di connessioni aperte insieme, oltre il quale le nuove sono
  chiuse subito (da 16 a 100000, predefinito 10000).
--max-connessioni-rete è lo stesso limite per le connessioni da una sola rete (da 1 a 100000,
  predefinito 1000).
--invii-al-minuto è il numero di invii (POST /v1/invia) concessi a un account in un minuto, tutti
  insieme al più (da 1 a 1000000, predefinito 600); oltre, 429 con riprova_tra.
--coda-max-elementi e --coda-max-mib limitano la coda di ogni dispositivo (predefiniti 100000
  elementi e 1024 MiB); un invio che la supererebbe è rifiutato tutto con 507.
--rete-fidata esenta una rete (nella forma di rete.h: "127.0.0.x", "2001:db8:0:1::/64") dai limiti
  per rete sulle connessioni e da quello sugli invii; ripetibile. Serve per i test di carico.
--allegati è la cartella dei file degli allegati (cifrati); predefinita FILE.sqlite.allegati accanto
  al database o, con un database in memoria, una cartella temporanea eliminata all'uscita.
--quota-allegati-mib è lo spazio che gli allegati di un account occupano insieme al più (da 1 a
  1048576, predefinito 2048); un caricamento che lo supererebbe è rifiutato con 507.
--grandi è la cartella dei pezzi dei file grandi (cifrati); predefinita FILE.sqlite.grandi accanto
  al database o, con un database in memoria, una cartella temporanea eliminata all'uscita.
--quota-grandi-mib è lo spazio che i file grandi di un account occupano insieme al più, quelli
  ancora da completare per la dimensione dichiarata (da 1 a 1048576, predefinito 4096); un file
  che lo supererebbe è rifiutato alla creazione con 507.
--riunioni è l'indirizzo (wss://, o ws:// su questo computer) del server delle riunioni per le
  chiamate, --riunioni-chiave la sua chiave API; il segreto API si legge dalla variabile
  ORVENA_RIUNIONI_SEGRETO o dal file --riunioni-segreto-file. Senza, /v1/chiamate/token risponde 503.
--diagnosi-chiamate dà con ogni gettone di chiamata una sessione di diagnosi, a cui l'app manda
  le righe del registro della chiamata se l'utente l'ha attivato (tenute 24 ore).
crea-account crea un account con il dispositivo principale e ne stampa id e token;
crea-dispositivo aggiunge un dispositivo a un account (strumenti per l'operatore).
segnalazioni stampa le segnalazioni ricevute, una riga JSON ciascuna, dalla più vecchia.
riscatta-codice usa un codice dato dall'app per collegare il servizio di archiviazione (drive)
  o social e stampa l'account a cui appartiene; esce con 1 se il codice è sconosciuto, già
  usato o scaduto.
diagnosi stampa le righe di diagnosi arrivate per quella chiamata, una per riga, precedute
  dalla sessione.
)";

// The meeting server's API secret: from the environment, else the first line of a file.
std::string segreto_riunioni(const std::string& file) {
    // A variable that is set but empty counts as unset, and a filled one wins without the file
    // being opened.
    if (const char* s = std::getenv("ORVENA_RIUNIONI_SEGRETO"); s && *s) return s;
    // An empty secret is allowed here: main then skips its check of the meeting options.
    if (file.empty()) return {};
    // Once a file is named it has to give a secret: a missing file or an empty first line stops
    // the start instead of quietly leaving calls off.
    std::ifstream in(file);
    std::string riga;
    if (!in || !std::getline(in, riga) || riga.empty())
        throw std::runtime_error("segreto delle riunioni illeggibile: " + file);
    return riga;
}

// An empty XDG_DATA_HOME counts as unset. With HOME=/home/u the result is
// /home/u/.local/share/orvena-chat/server.sqlite; with neither variable it lies under the working
// directory.
std::string dati_predefiniti() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path base = xdg && *xdg ? xdg : (std::filesystem::path(home ? home : ".") / ".local/share");
    return (base / "orvena-chat" / "server.sqlite").string();
}

// A database that is not a file (in memory, or SQLite's private temporary one) keeps its
// blobs and large files in temporary folders that go at exit.
bool database_in_memoria(const std::string& dati) { return dati.empty() || dati == ":memory:"; }

// Owns a new folder for as long as the object lives and removes it with all its contents at the
// end, also when an exception unwinds main.
struct CartellaTemporanea {
    std::filesystem::path percorso;
    explicit CartellaTemporanea(const std::string& prefisso) {
        std::string modello = (std::filesystem::temp_directory_path() / (prefisso + "-XXXXXX")).string();
        // mkdtemp writes the chosen letters over the X's in place, so it needs the string's own
        // buffer, and `percorso` can be taken only afterwards.
        if (mkdtemp(modello.data()) == nullptr) throw std::runtime_error("cartella temporanea non creata");
        percorso = modello;
    }
    ~CartellaTemporanea() {
        // The overload with an error code does not report failures by throwing, which a destructor
        // must not do; a folder that cannot be removed is left behind.
        std::error_code ignorato;
        std::filesystem::remove_all(percorso, ignorato);
    }
};

// Decimal digits alone, at most as many as `massimo` has, worth `minimo` to `massimo`.
std::optional<int> intero_tra(const std::string& testo, int minimo, int massimo) {
    // The length test comes before stoi, so a long number is refused instead of overflowing an
    // int. With `massimo` 100, "007" is read as 7, but "0100" is refused for its four characters.
    if (testo.empty() || testo.size() > std::to_string(massimo).size() ||
        testo.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // Three digits can still be too many, as 999 is for a maximum of 100, hence the test of the
    // value itself.
    const int n = std::stoi(testo);
    if (n < minimo || n > massimo) return std::nullopt;
    return n;
}

// The output carries the token itself, so whoever keeps it holds the device's credential.
std::string credenziali_json(const server::Credenziali& c) {
    return boost::json::serialize(boost::json::object{
        {"id", c.identita.account}, {"dispositivo", c.identita.dispositivo}, {"token", c.token}});
}

}  // namespace

// Exit codes: 0 after help, a finished command or a normal stop; 1 for an exception caught below
// or a code that cannot be redeemed; 2 for wrong options, an unknown command or a malformed call
// id.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed client or log pipe is an error to handle, not a death
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string ascolta = "127.0.0.1:8470", dati = dati_predefiniti(), orologio_file, file_sms, cartella_allegati,
                cartella_grandi, file_segreto_riunioni;
    server::Configurazione config;
    std::vector<std::string> comando;
    std::size_t i = 0;
    // The next argument as a whole number within bounds; the usage when it is not.
    auto intero = [&](auto& campo, int minimo, int massimo) {
        // Moves `i` on to the value, so it may be called only where `valore` holds. On a refusal
        // `campo` keeps its value and the caller has to return 2, the usage being already printed.
        auto n = intero_tra(args[++i], minimo, massimo);
        if (!n) std::cerr << uso;
        else campo = *n;
        return n.has_value();
    };
    for (; i < args.size(); ++i) {
        // An option that needs a value but stands last matches none of its branches and falls to
        // the one for unknown options, which prints the usage. A following word is taken as the
        // value even if it starts with "--".
        bool valore = i + 1 < args.size();
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << uso;
            return 0;
        } else if (args[i] == "--ascolta" && valore) {
            ascolta = args[++i];
        } else if (args[i] == "--dati" && valore) {
            dati = args[++i];
        } else if (args[i] == "--origine-pagina" && valore) {
            // Repeats add up here and for --rete-fidata; for the other options with a value the
            // last one given wins.
            config.origini_pagina.insert(args[++i]);
        } else if (args[i] == "--bit-prova" && valore) {
            if (!intero(config.bit_prova, 0, server::max_bit_prova)) return 2;
        } else if (args[i] == "--max-dispositivi" && valore) {
            if (!intero(config.max_dispositivi, 1, 100)) return 2;
        } else if (args[i] == "--attesa-intestazioni" && valore) {
            if (!intero(config.attesa_intestazioni_s, 1, 120)) return 2;
        } else if (args[i] == "--max-connessioni" && valore) {
            // Read as an int and converted after the range test, which leaves no negative number
            // to turn into a huge size_t.
            int n = 0;
            if (!intero(n, 16, 100000)) return 2;
            config.max_connessioni = static_cast<std::size_t>(n);
        } else if (args[i] == "--max-connessioni-rete" && valore) {
            int n = 0;
            if (!intero(n, 1, 100000)) return 2;
            config.max_connessioni_rete = static_cast<std::size_t>(n);
        } else if (args[i] == "--invii-al-minuto" && valore) {
            if (!intero(config.invii_al_minuto, 1, 1000000)) return 2;
        } else if (args[i] == "--coda-max-elementi" && valore) {
            if (!intero(config.coda_max_elementi, 1, 100000000)) return 2;
        } else if (args[i] == "--coda-max-mib" && valore) {
            int mib = 0;
            if (!intero(mib, 1, 1048576)) return 2;
            // Widened before multiplying: the largest value, 1048576 MiB, is 1099511627776 bytes,
            // far beyond a 32-bit int.
            config.coda_max_byte = static_cast<std::int64_t>(mib) * 1024 * 1024;
        } else if (args[i] == "--quota-allegati-mib" && valore) {
            int mib = 0;
            if (!intero(mib, 1, 1048576)) return 2;
            config.quota_allegati_byte = static_cast<std::int64_t>(mib) * 1024 * 1024;
        } else if (args[i] == "--allegati" && valore) {
            cartella_allegati = args[++i];
        } else if (args[i] == "--quota-grandi-mib" && valore) {
            int mib = 0;
            if (!intero(mib, 1, 1048576)) return 2;
            config.quota_grandi_byte = static_cast<std::int64_t>(mib) * 1024 * 1024;
        } else if (args[i] == "--grandi" && valore) {
            cartella_grandi = args[++i];
        } else if (args[i] == "--riunioni" && valore) {
            config.riunioni.url = args[++i];
        } else if (args[i] == "--riunioni-chiave" && valore) {
            config.riunioni.chiave = args[++i];
        } else if (args[i] == "--riunioni-segreto-file" && valore) {
            file_segreto_riunioni = args[++i];
        } else if (args[i] == "--diagnosi-chiamate") {
            config.diagnosi_chiamate = true;
        } else if (args[i] == "--rete-fidata" && valore) {
            config.reti_fidate.insert(args[++i]);
        } else if (args[i] == "--file-sms" && valore) {
            file_sms = args[++i];
        } else if (args[i] == "--orologio-file" && valore) {
            orologio_file = args[++i];
        } else if (args[i].starts_with("--")) {
            std::cerr << uso;
            return 2;
        } else {
            // Command words may stand before, between or after the options, as only their own
            // order counts. A word with a single dash other than -h also lands here and is refused
            // later as an unknown command.
            comando.push_back(args[i]);
        }
    }

    // Every connection is a descriptor: room for the allowed ones, as far as the hard limit goes.
    if (rlimit lim{}; getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        // The 256 on top leave descriptors for what is not a client connection, such as the
        // database and the blob files.
        const rlim_t voluto = static_cast<rlim_t>(config.max_connessioni) + 256;
        if (lim.rlim_cur < voluto) {
            // With 10000 connections 10256 are wanted; a hard limit of 4096 gives 4096. A soft
            // limit that is already higher is not lowered, and if the call fails the server goes
            // on with the old one.
            lim.rlim_cur = std::min(voluto, lim.rlim_max);
            setrlimit(RLIMIT_NOFILE, &lim);
        }
    }

    try {
        std::filesystem::path percorso(dati);
        // A bare name such as ":memory:" has no parent path, and then there is no folder to
        // create.
        if (percorso.has_parent_path()) std::filesystem::create_directories(percorso.parent_path());
        server::Database db(dati);
        server::Orologio orologio(orologio_file);
        server::Magazzino magazzino(db, orologio);

        // Commands are matched by name and number of words together, so one with a word missing or
        // too many reaches the usage below instead of running.
        if (comando.size() == 1 && comando[0] == "crea-account") {
            std::cout << credenziali_json(magazzino.crea_account()) << std::endl;
            return 0;
        }
        if (comando.size() == 2 && comando[0] == "crea-dispositivo") {
            std::cout << credenziali_json(magazzino.crea_dispositivo(comando[1])) << std::endl;
            return 0;
        }
        if (comando.size() == 1 && comando[0] == "segnalazioni") {
            magazzino.segnalazioni([](const server::Segnalazione& s) {
                // `messaggi` is stored as JSON text and parsed so that it nests in the line as
                // JSON, not as a quoted string. Text that does not parse throws and ends the
                // command with 1.
                std::cout << boost::json::serialize(boost::json::object{{"n", s.n},
                                                                        {"account", s.account},
                                                                        {"contatto", s.contatto},
                                                                        {"motivo", s.motivo},
                                                                        {"messaggi", boost::json::parse(s.messaggi)},
                                                                        {"creato", s.creato}})
                          << '\n';
            });
            std::cout << std::flush;
            return 0;
        }
        if (comando.size() == 3 && comando[0] == "riscatta-codice" && (comando[1] == "drive" || comando[1] == "social")) {
            std::optional<std::string> account;
            // A code of the wrong form never reaches the database and gets the same answer as an
            // unknown one.
            if (testo::esadecimale(comando[2], 32)) account = magazzino.riscatta_codice_servizio(comando[1], comando[2]);
            if (!account) {
                std::cerr << "orvena-server: codice sconosciuto, già usato o scaduto" << std::endl;
                return 1;
            }
            std::cout << boost::json::serialize(boost::json::object{{"account", *account}}) << std::endl;
            return 0;
        }
        if (comando.size() == 2 && comando[0] == "diagnosi") {
            if (!testo::esadecimale(comando[1], 32)) {
                std::cerr << "orvena-server: chiamata non valida" << std::endl;
                return 2;
            }
            // Only the first 8 characters of the session are shown, enough to tell the lines of
            // different sessions apart.
            for (const auto& [sessione, riga] : magazzino.righe_diagnosi(comando[1]))
                std::cout << sessione.substr(0, 8) << ' ' << riga << '\n';
            std::cout << std::flush;
            return 0;
        }
        // A mistyped command must not start a server, so any words left at this point are an
        // error.
        if (!comando.empty()) {
            std::cerr << uso;
            return 2;
        }
        config.riunioni.segreto = segreto_riunioni(file_segreto_riunioni);
        if (!config.riunioni.segreto.empty() &&
            (config.riunioni.chiave.empty() || !(config.riunioni.url.starts_with("wss://") ||
                                                 config.riunioni.url.starts_with("ws://127.0.0.1:") ||
                                                 config.riunioni.url.starts_with("ws://localhost:"))))
            throw std::runtime_error("per le chiamate servono --riunioni (wss://) e --riunioni-chiave");

        // The last colon splits address from port, so "::1:8470" gives "::1" and 8470. The address
        // has to be numeric: make_address looks up no names and throws on "localhost".
        auto colon = ascolta.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("indirizzo non valido: " + ascolta);
        auto indirizzo = boost::asio::ip::make_address(ascolta.substr(0, colon));
        auto porta = static_cast<unsigned short>(std::stoi(ascolta.substr(colon + 1)));

        // `config` gets a bare pointer, null without --file-sms; the object stays owned here and
        // outlives io.run().
        std::unique_ptr<server::InvioSms> sms;
        if (!file_sms.empty()) sms = std::make_unique<server::SmsSuFile>(file_sms);
        config.sms = sms.get();
        // Has to come before the routes and the listener exist, so that no request meets the store
        // without its secret.
        magazzino.imposta_segreto(server::carica_segreto(dati, db));

        // Declared before `allegati` and `grandi`, thus destroyed after them: the folders go only
        // once the objects using them are gone. They stay empty when no temporary folder is
        // needed.
        std::optional<CartellaTemporanea> temporanea, temporanea_grandi;
        // A folder given by option is used as it is, even with a database in memory, and is not
        // deleted at exit. Otherwise "server.sqlite" leads to "server.sqlite.allegati".
        if (cartella_allegati.empty())
            cartella_allegati = database_in_memoria(dati) ? temporanea.emplace("orvena-allegati").percorso.string()
                                                          : dati + ".allegati";
        server::CartellaAllegati allegati(cartella_allegati);
        config.allegati = &allegati;
        if (cartella_grandi.empty())
            cartella_grandi = database_in_memoria(dati) ? temporanea_grandi.emplace("orvena-grandi").percorso.string()
                                                        : dati + ".grandi";
        server::CartellaGrandi grandi(cartella_grandi);
        config.grandi = &grandi;

        // The 1 tells Asio that a single thread runs this context. Its handlers therefore run one
        // after another on main's thread, and a slow one holds up the rest.
        boost::asio::io_context io(1);
        server::Attese attese(io);
        server::Collegamenti collegamenti(magazzino);
        // `config` has to be complete by now, with its pointers set; what the routes are given is
        // declared earlier and so outlives them.
        server::Rotte rotte(magazzino, collegamenti, attese, config);
        // What a stop left behind: blobs and large files past their time, partial uploads,
        // files of no blob and pieces of no file.
        rotte.elimina_file_scaduti();
        // The database decides what stays: each folder asks the store about the ids it finds. This
        // runs before the listener starts, so no upload can be under way.
        allegati.riordina([&](const std::string& aid) { return magazzino.allegato_registrato(aid); });
        grandi.riordina([&](const std::string& gid) { return magazzino.pezzi_registrati(gid); });
        auto ascoltatore = std::make_shared<server::Ascoltatore>(io, boost::asio::ip::tcp::endpoint(indirizzo, porta),
                                                                 rotte, config);
        ascoltatore->avvia();

        // Expired items are dropped in the background too, not only skipped.
        boost::asio::steady_timer pulizia(io);
        // A std::function, because the handler has to name it to start the next round. It is
        // captured by reference and must live until io.run() has returned.
        std::function<void()> pulisci = [&] {
            // The 60 seconds count from the end of the last round, so rounds do not overlap: after
            // one that took 5 seconds, the next starts 65 seconds after it began.
            pulizia.expires_after(std::chrono::seconds(60));
            pulizia.async_wait([&](const boost::system::error_code& ec) {
                // Cancelling the timer at the stop arrives here as an error; returning without a
                // new wait ends the chain.
                if (ec) return;
                try {
                    // If one of the three throws, those after it are left for the next round.
                    magazzino.elimina_scaduti();
                    collegamenti.elimina_scaduti();
                    rotte.elimina_scaduti();
                } catch (const std::exception& e) {
                    // A busy or full disk now must not stop the server: the next round tries again.
                    std::cerr << "orvena-server: pulizia non riuscita: " << e.what() << std::endl;
                }
                // Outside the try, so that a failed round still sets the timer again.
                pulisci();
            });
        };
        // This first call only starts the timer; the first cleaning comes a minute later.
        pulisci();

        boost::asio::signal_set segnali(io, SIGINT, SIGTERM);
        // Waits for one signal only. A second one during the stop does not end the process at
        // once, as the set still holds both signals.
        segnali.async_wait([&](const boost::system::error_code&, int) {
            // New clients are shut out first, so that none can begin a wait after the sleeping
            // ones have been woken.
            ascoltatore->ferma();
            pulizia.cancel();
            attese.sveglia_tutte();
            // Let the answers to the woken long-polls go out before stopping.
            auto fine = std::make_shared<boost::asio::steady_timer>(io, std::chrono::milliseconds(200));
            // The handler holds the timer's own pointer. Without it the timer would die when the
            // signal handler returns, which cancels the wait and would stop the loop at once
            // instead of after 200 ms.
            fine->async_wait([&io, fine](const boost::system::error_code&) { io.stop(); });
        });
        // Status lines go to the error stream, which leaves standard output to the results of the
        // commands.
        std::cerr << "orvena-server: in ascolto su " << ascoltatore->indirizzo() << ", dati in " << dati
                  << ", allegati in " << allegati.percorso().string() << ", file grandi in "
                  << grandi.percorso().string() << std::endl;
        // Blocks here until the stop handler calls io.stop().
        io.run();
        std::cerr << "orvena-server: fermato" << std::endl;
        return 0;
    } catch (const std::exception& errore) {
        std::cerr << "orvena-server: " << errore.what() << std::endl;
        return 1;
    }
}
