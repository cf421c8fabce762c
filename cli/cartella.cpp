/*
 * Loads a folder into a map from relative name to bytes, and carries a list of changes back to it.
 * Names use forward slashes in the map, and each name is checked before a change touches the disk.
 * New content goes to a sibling ending in .nuovo that is then renamed, and the reader skips that
 * ending, so leftovers of an interrupted write stay out of the map.
 */
#include "cartella.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

fs::path percorso(const fs::path& cartella, const std::string& nome) {
    fs::path relativo(nome);
    // On Windows "C:x" counts as relative yet has a root name, and joining it would discard the
    // folder.
    bool sicuro = !nome.empty() && relativo.is_relative() && !relativo.has_root_name();
    for (const auto& parte : relativo)
        if (parte == ".." || parte == ".") sicuro = false;
    if (!sicuro) throw std::runtime_error("nome di file non valido nell'archivio: " + nome);
    return cartella / relativo;
}

}  // namespace

std::map<std::string, cripto::Bytes> leggi_cartella(const fs::path& cartella) {
    std::map<std::string, cripto::Bytes> file;
    std::error_code errore;
    if (!fs::exists(cartella, errore)) return file;  // a new archive
    for (fs::recursive_directory_iterator it(cartella), end; it != end; ++it) {
        if (!it->is_regular_file() || it->path().extension() == ".nuovo") continue;  // see below
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) throw std::runtime_error("impossibile leggere " + it->path().string());
        cripto::Bytes dati((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        file[fs::relative(it->path(), cartella).generic_string()] = std::move(dati);
    }
    return file;
}

void scrivi_cambiati(const fs::path& cartella, const std::vector<archivio::FileCambiato>& cambiati) {
    for (const auto& file : cambiati) {
        fs::path destinazione = percorso(cartella, file.nome);
        // No data means the file was deleted; removing one already gone is not an error.
        if (!file.dati) {
            fs::remove(destinazione);
            continue;
        }
        fs::create_directories(destinazione.parent_path());
        fs::path temporaneo = destinazione;
        temporaneo += ".nuovo";
        {
            std::ofstream out(temporaneo, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.dati->data()),
                      static_cast<std::streamsize>(file.dati->size()));
            // Flushing here reveals a full disk before the rename replaces the good file.
            if (!out.flush()) throw std::runtime_error("impossibile scrivere " + destinazione.string());
        }
        fs::rename(temporaneo, destinazione);  // a reader never sees half a file
    }
}
