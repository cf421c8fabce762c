// orvena-mls: a small command-line program over the MLS library, so that another
// RFC 9420 implementation can exchange messages with ours. State lives in a folder;
// binary values are standard Base64 of TLS-serialised MLSMessages; one JSON answer per
// call on stdout. Group policy: PrivateMessage for everything, padding 256, the ratchet
// tree in Welcomes, no other extensions.
#include <boost/json.hpp>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cripto/curve25519.h"
#include "cripto/encoding.h"
#include "mls/memoria.h"

namespace fs = std::filesystem;
namespace json = boost::json;
using mls::Bytes;

namespace {

constexpr const char* uso = R"(uso: orvena-mls --stato CARTELLA COMANDO [opzioni]
  key-package --identita TESTO                     -> {"key_package": B64}
  crea-gruppo --identita TESTO --gruppo HEX
  aggiungi --gruppo HEX --key-package B64 [...]    -> {"commit": B64, "welcome": B64}
  rimuovi --gruppo HEX --membro INDICE             -> {"commit": B64}
  aggiorna --gruppo HEX                            -> {"commit": B64}
  entra --welcome B64                              -> {"gruppo": HEX, "epoch": N}
  cifra --gruppo HEX --testo TESTO                 -> {"messaggio": B64}
  elabora --gruppo HEX --messaggio B64             -> {"tipo": "applicazione", "testo": T} | {"tipo": "commit", "epoch": N}
  esporta --gruppo HEX --etichetta T --contesto HEX --lunghezza N -> {"segreto": HEX}
)";

// Bad input or a failed file operation; main turns its message into the "errore" answer.
class Errore : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Bytes leggi_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw Errore("impossibile leggere " + p.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces a file whole: the bytes go to a sibling ending in .nuovo, and the old content stays in
// place until the rename.
void scrivi_file(const fs::path& p, const Bytes& dati) {
    fs::create_directories(p.parent_path());
    fs::path tmp = p;
    tmp += ".nuovo";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(dati.data()), static_cast<std::streamsize>(dati.size()));
        // Must come before the rename, or a failed write would replace the good file.
        if (!out.flush()) throw Errore("impossibile scrivere " + p.string());
    }
    fs::rename(tmp, p);
}

// Seconds since 1970, the unit of the key package lifetimes below.
std::uint64_t adesso() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// The library's key/value storage as files of the state folder, named by the key in hex.
class MemoriaCartella : public mls::MemoriaChiavi {
public:
    explicit MemoriaCartella(fs::path cartella) : cartella_(std::move(cartella)) {}
    // A key with no file gives nullopt, while a file that exists but cannot be opened throws.
    std::optional<Bytes> leggi(const Bytes& chiave) const override {
        fs::path p = percorso(chiave);
        if (!fs::exists(p)) return std::nullopt;
        return leggi_file(p);
    }
    void scrivi(Bytes chiave, Bytes valore) override { scrivi_file(percorso(chiave), valore); }
    // Deleting a key that was never stored is not an error.
    void cancella(const Bytes& chiave) override { fs::remove(percorso(chiave)); }

private:
    // Hex makes any key bytes valid in a file name: the bytes 01 20 become memoria/0120.
    fs::path percorso(const Bytes& chiave) const { return cartella_ / "memoria" / cripto::to_hex(chiave); }
    fs::path cartella_;
};

struct Stato {
    fs::path cartella;

    // One signature key per folder, made on first use.
    Bytes seme() {
        fs::path p = cartella / "firma.bin";
        if (!fs::exists(p)) scrivi_file(p, cripto::ed25519_generate().private_key);
        return leggi_file(p);
    }
    // The object holds just the path, so making a new one for each use still reaches the same
    // files.
    MemoriaCartella memoria() const { return MemoriaCartella(cartella); }
    // Returns a group in memory; changes to it reach the folder only through salva.
    mls::Gruppo carica(const std::string& hex) {
        // 512 hex digits are an id of 256 bytes.
        if (hex.empty() || hex.size() > 512) throw Errore("id di gruppo non valido");
        auto g = mls::carica_gruppo(memoria(), cripto::from_hex(hex));
        if (!g) throw Errore("gruppo sconosciuto");
        return std::move(*g);
    }
    void salva(const mls::Gruppo& g) {
        auto m = memoria();
        mls::salva_gruppo(m, g);
    }
};

mls::Credential credenziale(const std::string& identita) {
    // A missing option is caught earlier by opzione; this catches one given as an empty text.
    if (identita.empty()) throw Errore("--identita mancante");
    mls::Credential c;
    c.identity = cripto::to_bytes(identita);
    return c;
}

std::string b64(const mls::MLSMessage& m) { return cripto::to_base64(mls::codifica(m)); }
mls::MLSMessage da_b64(const std::string& text) { return mls::decodifica<mls::MLSMessage>(cripto::from_base64(text)); }

// Runs one command and returns its answer. Commands that change a group load it, change it, save
// it and only then answer, so output already handed to a peer matches the state on disk, and a
// throw before the save leaves the stored group as it was.
json::object esegui(Stato& stato, const std::string& comando, const std::multimap<std::string, std::string>& opzioni) {
    auto opzione = [&](const std::string& nome) {
        auto it = opzioni.find(nome);
        if (it == opzioni.end()) throw Errore("--" + nome + " mancante");
        return it->second;
    };
    if (comando == "key-package") {
        // Validity starts 3600 seconds in the past, so a peer whose clock is up to an hour behind
        // still accepts it, and ends 90 * 86400 = 7776000 seconds, or 90 days, ahead.
        auto privato = mls::crea_key_package(credenziale(opzione("identita")), stato.seme(),
                                             {adesso() - 3600, adesso() + 90 * 86400});
        auto memoria = stato.memoria();
        // The private part must be kept, because "entra" looks it up when a Welcome arrives.
        mls::salva_key_package(memoria, privato);
        return {{"key_package", b64(mls::MLSMessage{privato.kp})}};
    }
    if (comando == "crea-gruppo") {
        std::string hex = opzione("gruppo");
        Bytes id = cripto::from_hex(hex);
        // Refusing a known id keeps a new group from overwriting the stored one.
        if (id.empty() || mls::carica_gruppo(stato.memoria(), id)) throw Errore("il gruppo esiste già o l'id non è valido");
        stato.salva(mls::Gruppo::crea(id, credenziale(opzione("identita")), stato.seme()));
        return {{"gruppo", hex}, {"epoch", 0}};
    }
    // The three commands differ only in the lists they fill: "aggiorna" leaves both empty and so
    // commits without adding or removing anyone.
    if (comando == "aggiungi" || comando == "rimuovi" || comando == "aggiorna") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        std::vector<mls::KeyPackage> kps;
        std::vector<mls::LeafIndex> rimozioni;
        if (comando == "aggiungi") {
            // The option may be repeated, so one commit can add several members. A message of
            // another kind makes std::get throw.
            for (auto [it, end] = opzioni.equal_range("key-package"); it != end; ++it)
                kps.push_back(std::get<mls::KeyPackage>(da_b64(it->second).corpo));
            if (kps.empty()) throw Errore("--key-package mancante");
        }
        // The number is a leaf index in the ratchet tree, not a position among the current
        // members.
        if (comando == "rimuovi") rimozioni.push_back(static_cast<mls::LeafIndex>(std::stoul(opzione("membro"))));
        auto creato = g.crea_commit(kps, rimozioni, adesso());
        // The commit is adopted at once, without waiting for a delivery service to accept it. The
        // other members must process it to reach the same epoch.
        g.applica_in_sospeso();
        stato.salva(g);
        json::object out{{"commit", b64(creato.commit)}};
        if (creato.welcome) out["welcome"] = b64(*creato.welcome);
        return out;
    }
    if (comando == "entra") {
        auto welcome = std::get<mls::Welcome>(da_b64(opzione("welcome")).corpo);
        auto memoria = stato.memoria();
        // A Welcome holds one entry per new member, named by key package reference. When two
        // members were added together, the loop skips the entry whose package is not in this
        // folder.
        for (const auto& s : welcome.secrets)
            if (auto kp = mls::leggi_key_package(memoria, s.new_member)) {
                auto g = mls::Gruppo::entra(welcome, *kp, stato.seme(), adesso());
                // The check comes this late because the group id is inside the encrypted part of
                // the Welcome. Throwing here leaves the stored group and the key package in place.
                if (mls::ha_gruppo(memoria, g.group_id())) throw Errore("il gruppo esiste già in questa cartella");
                // Saved before the key package is deleted, so an interruption between the two
                // steps leaves a spare package rather than a lost group.
                stato.salva(g);
                mls::cancella_key_package(memoria, s.new_member);  // a key package is used once
                return {{"gruppo", cripto::to_hex(g.group_id())}, {"epoch", g.epoca()}};
            }
        throw Errore("nessun key package di questa cartella nel Welcome");
    }
    if (comando == "cifra") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        auto m = g.cifra(cripto::to_bytes(opzione("testo")));
        // Encrypting advances the sender's ratchet. Without this save the next run would start
        // from the same message key again.
        stato.salva(g);
        return {{"messaggio", b64(m)}};
    }
    if (comando == "elabora") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        auto esito = g.elabora(da_b64(opzione("messaggio")), adesso());
        // Saved for application messages too, since decrypting uses up a message key.
        stato.salva(g);
        if (esito.tipo == mls::Elaborato::Tipo::applicazione)
            return {{"tipo", "applicazione"}, {"testo", std::string(esito.dati.begin(), esito.dati.end())}};
        // The epoch is read after processing, so a commit reports the one it led to.
        return {{"tipo", "commit"}, {"epoch", g.epoca()}, {"rimosso", esito.rimosso}};
    }
    if (comando == "esporta") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        auto lunghezza = std::stoul(opzione("lunghezza"));
        // 255 * 32 = 8160 bytes is the most HKDF-Expand can give with a 32-byte hash; it also fits
        // the 16-bit cast below.
        if (lunghezza == 0 || lunghezza > 255 * 32) throw Errore("lunghezza non valida");
        return {{"segreto", cripto::to_hex(g.esporta(opzione("etichetta"), cripto::from_hex(opzione("contesto")),
                                                     static_cast<std::uint16_t>(lunghezza)))}};
    }
    throw Errore("comando sconosciuto: " + comando);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Stato stato;
    std::string comando;
    std::multimap<std::string, std::string> opzioni;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << uso;
            return 0;
        }
        // The next word is taken as the value whatever it looks like, so "--testo --help" encrypts
        // "--help" instead of printing the usage. A second bare word, or an option left without a
        // value, ends with the usage and code 2.
        if (args[i].starts_with("--") && i + 1 < args.size()) {
            std::string nome = args[i].substr(2), valore = args[++i];
            if (nome == "stato") stato.cartella = valore;
            else opzioni.emplace(nome, valore);
        } else if (comando.empty() && !args[i].starts_with("--")) {
            comando = args[i];
        } else {
            std::cerr << uso;
            return 2;
        }
    }
    if (stato.cartella.empty() || comando.empty()) {
        std::cerr << uso;
        return 2;
    }
    try {
        std::cout << json::serialize(esegui(stato, comando, opzioni)) << std::endl;
        return 0;
    } catch (const std::exception& e) {
        // Failures go to stdout as JSON as well, so a caller parses one line either way and tells
        // them apart by the "errore" key or exit code 1.
        std::cout << json::serialize(json::object{{"errore", e.what()}}) << std::endl;
        return 1;
    }
}
