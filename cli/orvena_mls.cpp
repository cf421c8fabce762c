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
#include "mls/gruppo.h"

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

class Errore : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Bytes leggi_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw Errore("impossibile leggere " + p.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void scrivi_file(const fs::path& p, const Bytes& dati) {
    fs::create_directories(p.parent_path());
    fs::path tmp = p;
    tmp += ".nuovo";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(dati.data()), static_cast<std::streamsize>(dati.size()));
        if (!out.flush()) throw Errore("impossibile scrivere " + p.string());
    }
    fs::rename(tmp, p);
}

std::uint64_t adesso() { return static_cast<std::uint64_t>(std::time(nullptr)); }

struct Stato {
    fs::path cartella;

    // One signature key per folder, made on first use.
    Bytes seme() {
        fs::path p = cartella / "firma.bin";
        if (!fs::exists(p)) scrivi_file(p, cripto::ed25519_generate().private_key);
        return leggi_file(p);
    }
    fs::path gruppo(const std::string& hex) {
        if (hex.empty() || hex.size() > 512) throw Errore("id di gruppo non valido");
        cripto::from_hex(hex);  // lowercase hex only: safe as a file name
        return cartella / "gruppi" / hex;
    }
    mls::Gruppo carica(const std::string& hex) {
        fs::path p = gruppo(hex);
        if (!fs::exists(p)) throw Errore("gruppo sconosciuto");
        return mls::Gruppo::carica(leggi_file(p));
    }
    void salva(const mls::Gruppo& g) { scrivi_file(gruppo(cripto::to_hex(g.group_id())), g.serializza()); }
};

mls::Credential credenziale(const std::string& identita) {
    if (identita.empty()) throw Errore("--identita mancante");
    mls::Credential c;
    c.identity = cripto::to_bytes(identita);
    return c;
}

Bytes chiave_privata_kp(const mls::KeyPackagePrivato& p) {
    mls::Writer w;
    w.vector(mls::codifica(p.kp));
    w.vector(p.init_priv);
    w.vector(p.encryption_priv);
    return w.take();
}

mls::KeyPackagePrivato leggi_kp(const Bytes& dati) {
    mls::Reader r(dati);
    mls::KeyPackagePrivato p;
    p.kp = mls::decodifica<mls::KeyPackage>(r.vector());
    p.init_priv = r.vector();
    p.encryption_priv = r.vector();
    return p;
}

std::string b64(const mls::MLSMessage& m) { return cripto::to_base64(mls::codifica(m)); }
mls::MLSMessage da_b64(const std::string& text) { return mls::decodifica<mls::MLSMessage>(cripto::from_base64(text)); }

json::object esegui(Stato& stato, const std::string& comando, const std::multimap<std::string, std::string>& opzioni) {
    auto opzione = [&](const std::string& nome) {
        auto it = opzioni.find(nome);
        if (it == opzioni.end()) throw Errore("--" + nome + " mancante");
        return it->second;
    };
    if (comando == "key-package") {
        auto privato = mls::crea_key_package(credenziale(opzione("identita")), stato.seme(), {adesso() - 3600, adesso() + 90 * 86400});
        std::string ref = cripto::to_hex(mls::riferimento_key_package(privato.kp));
        scrivi_file(stato.cartella / "key-package" / ref, chiave_privata_kp(privato));
        return {{"key_package", b64(mls::MLSMessage{privato.kp})}};
    }
    if (comando == "crea-gruppo") {
        std::string hex = opzione("gruppo");
        if (fs::exists(stato.gruppo(hex))) throw Errore("il gruppo esiste già");
        stato.salva(mls::Gruppo::crea(cripto::from_hex(hex), credenziale(opzione("identita")), stato.seme()));
        return {{"gruppo", hex}, {"epoch", 0}};
    }
    if (comando == "aggiungi" || comando == "rimuovi" || comando == "aggiorna") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        std::vector<mls::KeyPackage> kps;
        std::vector<mls::LeafIndex> rimozioni;
        if (comando == "aggiungi") {
            for (auto [it, end] = opzioni.equal_range("key-package"); it != end; ++it)
                kps.push_back(std::get<mls::KeyPackage>(da_b64(it->second).corpo));
            if (kps.empty()) throw Errore("--key-package mancante");
        }
        if (comando == "rimuovi") rimozioni.push_back(static_cast<mls::LeafIndex>(std::stoul(opzione("membro"))));
        auto creato = g.crea_commit(kps, rimozioni, adesso());
        g.applica_in_sospeso();
        stato.salva(g);
        json::object out{{"commit", b64(creato.commit)}};
        if (creato.welcome) out["welcome"] = b64(*creato.welcome);
        return out;
    }
    if (comando == "entra") {
        auto welcome = std::get<mls::Welcome>(da_b64(opzione("welcome")).corpo);
        fs::path cartella_kp = stato.cartella / "key-package";
        if (fs::exists(cartella_kp))
            for (const auto& file : fs::directory_iterator(cartella_kp)) {
                Bytes ref = cripto::from_hex(file.path().filename().string());
                for (const auto& s : welcome.secrets)
                    if (s.new_member == ref) {
                        auto g = mls::Gruppo::entra(welcome, leggi_kp(leggi_file(file.path())), stato.seme(), adesso());
                        stato.salva(g);
                        fs::remove(file.path());  // a key package is used once
                        return {{"gruppo", cripto::to_hex(g.group_id())}, {"epoch", g.epoca()}};
                    }
            }
        throw Errore("nessun key package di questa cartella nel Welcome");
    }
    if (comando == "cifra") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        auto m = g.cifra(cripto::to_bytes(opzione("testo")));
        stato.salva(g);
        return {{"messaggio", b64(m)}};
    }
    if (comando == "elabora") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        auto esito = g.elabora(da_b64(opzione("messaggio")), adesso());
        stato.salva(g);
        if (esito.tipo == mls::Elaborato::Tipo::applicazione)
            return {{"tipo", "applicazione"}, {"testo", std::string(esito.dati.begin(), esito.dati.end())}};
        return {{"tipo", "commit"}, {"epoch", g.epoca()}, {"rimosso", esito.rimosso}};
    }
    if (comando == "esporta") {
        mls::Gruppo g = stato.carica(opzione("gruppo"));
        auto lunghezza = std::stoul(opzione("lunghezza"));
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
        std::cout << json::serialize(json::object{{"errore", e.what()}}) << std::endl;
        return 1;
    }
}
