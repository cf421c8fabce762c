/*
 * Runs the server binary as a child process on its own temporary directory and gives the tests
 * their ways to reach it: HTTP requests, operator commands on the same data, signals, and a clock
 * kept in a file. The clock file is written before the process starts, and starting waits for the
 * line with the address, so requests can follow at once. After a stop, avvia starts the server
 * again on the same data and clock, possibly on another port.
 */
#include "processo_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "trasporto/http.h"

// POSIX leaves the declaration of this variable to the program; it hands the test's environment on
// to the server.
extern char** environ;

namespace {

// Turns a failed command into an exception carrying its error text, so a test stops at its setup
// instead of going on with empty credentials.
Credenziali leggi(const EsitoComando& esito) {
    if (esito.uscita != 0) throw std::runtime_error("operator command failed: " + esito.errori);
    const std::string& text = esito.uscita_standard;
    auto v = boost::json::parse(text).as_object();
    return {std::string(v.at("id").as_string()), std::string(v.at("dispositivo").as_string()),
            std::string(v.at("token").as_string())};
}

}  // namespace

// The options are kept because every later avvia builds the command line from them again.
ProcessoServer::ProcessoServer(OpzioniServer opzioni) : opzioni_(opzioni) {
    std::random_device rd;
    cartella_ = std::filesystem::temp_directory_path() / ("orvena-server-test-" + std::to_string(rd()));
    std::filesystem::create_directories(cartella_);
    dati_ = cartella_ / "dati.sqlite";
    orologio_ = cartella_ / "orologio";
    // A fixed starting time lets tests compute exact limits.
    imposta_ora(1'800'000'000'000);
    avvia();
}

ProcessoServer::~ProcessoServer() {
    // pid_ is -1 once the server has been stopped, and kill with -1 would signal every process the
    // user may signal.
    if (pid_ > 0) termina();
    // With an error code remove_all reports failures instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(cartella_, ignored);
}

void ProcessoServer::avvia() {
    // Carries the server's stderr, where it announces its address, back to the test.
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_adddup2(&azioni, pipe_fd[1], STDERR_FILENO);
    // Not the test's stdout: a server left behind by a crashed test must not keep ctest waiting.
    posix_spawn_file_actions_addopen(&azioni, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&azioni, pipe_fd[0]);
    // Port 0 lets the system choose a free port, so servers of tests running side by side do not
    // collide.
    std::vector<std::string> args = {ORVENA_SERVER_BIN, "--ascolta", "127.0.0.1:0", "--dati", dati_.string(),
                                     "--orologio-file", orologio_.string(), "--origine-pagina", "orvena://app",
                                     "--bit-prova", std::to_string(opzioni_.bit_prova)};
    if (opzioni_.file_sms) args.insert(args.end(), {"--file-sms", file_sms().string()});
    if (opzioni_.max_dispositivi > 0)
        args.insert(args.end(), {"--max-dispositivi", std::to_string(opzioni_.max_dispositivi)});
    args.insert(args.end(), opzioni_.altri.begin(), opzioni_.altri.end());
    // The pointers lead into the strings of args, which must not change from here until the
    // process is spawned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &azioni, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start orvena-server");
    posix_spawn_file_actions_destroy(&azioni);
    // The test's own copy of the write end must be closed, or the read below would wait forever if
    // the server died before finishing its line.
    close(pipe_fd[1]);
    // The first line says where it listens: "... in ascolto su 127.0.0.1:PORT, ..."
    std::string line;
    char c;
    while (read(pipe_fd[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipe_fd[0]);
    auto at = line.find("in ascolto su ");
    // Also reached with an empty line, when the server exits without printing anything.
    if (at == std::string::npos) throw std::runtime_error("orvena-server did not start: " + line);
    std::string address = line.substr(at + 14);
    url_ = "http://" + address.substr(0, address.find(','));
}

// SIGKILL cannot be caught, so the server gets no chance to finish anything; waiting reaps the
// process before a restart.
void ProcessoServer::uccidi() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// Gives -1 when a signal ended the server instead of a normal exit.
int ProcessoServer::termina() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// popen passes on stdout only, so stderr goes to a file that each command overwrites. The single
// quotes keep an argument with spaces in one piece.
EsitoComando ProcessoServer::comando(const std::vector<std::string>& argomenti) const {
    const auto errori = cartella_ / "comando.err";
    std::string riga = std::string(ORVENA_SERVER_BIN) + " --dati '" + dati_.string() + "' --orologio-file '" +
                       orologio_.string() + "'";
    for (const auto& a : argomenti) riga += " '" + a + "'";
    riga += " 2>'" + errori.string() + "'";
    EsitoComando out;
    FILE* p = popen(riga.c_str(), "r");
    if (!p) throw std::runtime_error("popen");
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.uscita_standard.append(buf, n);
    // pclose waits for the command to end, so the error file is complete when it is read below.
    const int stato = pclose(p);
    out.uscita = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    std::ifstream in(errori);
    out.errori.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

Credenziali ProcessoServer::crea_account() const { return leggi(comando({"crea-account"})); }

Credenziali ProcessoServer::crea_dispositivo(const std::string& account) const {
    return leggi(comando({"crea-dispositivo", account}));
}

trasporto::Server ProcessoServer::api(std::optional<std::string> token) const {
    return trasporto::Server(trasporto::http_di_sistema(), url_, std::move(token));
}

// Hands back any HTTP status as it is and throws only when no answer came at all.
RispostaGrezza ProcessoServer::chiedi(const std::string& metodo, const std::string& percorso, const std::string& corpo,
                                     const std::string& token) const {
    trasporto::Richiesta r{metodo, url_ + percorso, {}, std::nullopt, 1 << 20};
    if (!token.empty()) r.intestazioni.emplace_back("Authorization", "Bearer " + token);
    if (!corpo.empty() || metodo == "POST") {
        r.corpo = cripto::to_bytes(corpo);
        r.intestazioni.emplace_back("Content-Type", "application/json");
    }
    auto risposta = trasporto::http_di_sistema().invia(r);
    if (!risposta) throw std::runtime_error("no answer to " + metodo + " " + percorso);
    return {risposta->stato, std::string(risposta->corpo.begin(), risposta->corpo.end())};
}

void ProcessoServer::imposta_ora(std::int64_t ms) const {
    ora_ = ms;
    // The number goes to a side file that then takes the clock file's place in one step, so the
    // server never reads a half-written time. The stream is a temporary and closes at the end of
    // this statement, before the rename.
    std::ofstream(orologio_.string() + ".nuovo") << ms;
    std::filesystem::rename(orologio_.string() + ".nuovo", orologio_);
}

// Catches only the refusal of a call; any other exception passes through and fails the test. No
// HTTP status is 0, so 0 can stand for success.
std::pair<int, std::string> rifiuto(const std::function<void()>& richiesta) {
    try {
        richiesta();
    } catch (const ErroreChiamata& e) {
        return {e.stato(), e.what()};
    }
    return {0, "accettata"};
}
