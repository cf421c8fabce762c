/*
 * Keeps each large file as a folder of numbered piece files, each written to a temporary, synced
 * and renamed. Pieces may arrive in any order, since the first one stored makes the folder.
 * riordina compares the tree on disk with the recorded indexes and deletes what has no record.
 */
#include "cartella_grandi.h"

#include <set>
#include <stdexcept>

#include "cripto/encoding.h"
#include "cripto/random.h"
#include "regola_grandi.h"

namespace server {

namespace fs = std::filesystem;

CartellaGrandi::CartellaGrandi(fs::path cartella) : cartella_(std::move(cartella)) {
    if (fs::create_directories(cartella_)) fs::permissions(cartella_, fs::perms::owner_all, fs::perm_options::replace);
    if (!fs::is_directory(cartella_)) throw std::runtime_error("non è una cartella: " + cartella_.string());
}

FileTemporaneo CartellaGrandi::nuovo_temporaneo() const {
    return FileTemporaneo(cartella_ / (".parziale-" + cripto::to_hex(cripto::system_random().bytes(8))));
}

fs::path CartellaGrandi::cartella(std::string_view gid) const {
    if (!aid_valido(gid)) throw std::invalid_argument("id di file grande non valido");
    return cartella_ / gid;
}

fs::path CartellaGrandi::pezzo(std::string_view gid, std::int64_t indice) const {
    // max_pezzi itself is refused: the last valid index is one below it.
    if (indice < 0 || indice >= max_pezzi) throw std::invalid_argument("indice di pezzo non valido");
    return cartella(gid) / std::to_string(indice);
}

void CartellaGrandi::conserva(FileTemporaneo& temporaneo, const std::string& gid, std::int64_t indice) const {
    const fs::path destinazione = pezzo(gid, indice);
    // True only when this piece makes the folder, whose own name is an entry of cartella_ and
    // needs a sync there.
    if (fs::create_directory(destinazione.parent_path())) sincronizza(cartella_);
    sincronizza(temporaneo.percorso_);
    fs::rename(temporaneo.percorso_, destinazione);
    temporaneo.percorso_.clear();
    sincronizza(destinazione.parent_path());
}

void CartellaGrandi::elimina(std::string_view gid) const {
    std::error_code ignorato;
    fs::remove_all(cartella(gid), ignorato);
}

void CartellaGrandi::riordina(
    const std::function<std::optional<std::vector<std::int64_t>>(const std::string&)>& registrati) const {
    std::error_code errore;
    for (const auto& voce : fs::directory_iterator(cartella_, errore)) {
        const std::string nome = voce.path().filename().string();
        std::optional<std::vector<std::int64_t>> pezzi;
        // is_directory follows links, so a link to a folder is ruled out separately and removed
        // rather than walked.
        if (aid_valido(nome) && voce.is_directory(errore) && !voce.is_symlink(errore)) pezzi = registrati(nome);
        if (!pezzi) {
            fs::remove_all(voce.path(), errore);
            continue;
        }
        // Names are compared as text: with 0 and 2 recorded, files 0 and 2 stay while 1 and 02 go.
        std::set<std::string> tenuti;
        for (const auto i : *pezzi) tenuti.insert(std::to_string(i));
        for (const auto& dentro : fs::directory_iterator(voce.path(), errore))
            if (!tenuti.contains(dentro.path().filename().string()) || !dentro.is_regular_file(errore))
                fs::remove_all(dentro.path(), errore);
    }
}

}  // namespace server
