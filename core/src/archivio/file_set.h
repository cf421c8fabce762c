// The archive as the core sees it: named files in memory. The host imports the stored
// files before the core is built and collects the changed ones after every call. A host
// may leave big files in its storage and import only their names (`importa_esterno`):
// they exist, but their bytes come in only when an operation asks for them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cripto/bytes.h"

namespace archivio {

using cripto::Bytes;

struct FileCambiato {
    std::string nome;
    std::optional<Bytes> dati;  // absent: the file was deleted
};

class FileSet {
public:
    // Host side.
    void importa(std::string nome, Bytes dati);  // not marked changed
    std::vector<FileCambiato> cambiati();       // ascending names; clears the marks
    // The same without copies: f(nome, bytes or nullptr when deleted) for each; the marks
    // stay until `dimentica_cambiati`.
    template <class F>
    void per_ogni_cambiato(F f) const;
    void dimentica_cambiati() { changed_.clear(); }
    // Replaces the whole set with what the host holds now (a host that re-reads its
    // storage before a call); nothing is marked changed.
    void sostituisci(std::map<std::string, Bytes> files);
    // A stored file whose bytes stay with the host until asked for.
    void importa_esterno(std::string nome);
    // Unchanged loaded files that `pesante` picks go back to being external.
    template <class Pred>
    void alleggerisci(Pred pesante);

    // Core side. `read` gives nothing for an external file: `esiste` tells it exists.
    const Bytes* read(const std::string& name) const;
    bool esiste(const std::string& name) const { return files_.contains(name) || esterni_.contains(name); }
    bool esterno(const std::string& name) const { return esterni_.contains(name); }
    void write(const std::string& name, Bytes data);
    void append(const std::string& name, cripto::ByteView data);  // made when missing
    void remove(const std::string& name);
    void take_all();  // removes every file, marking each name changed

    bool empty() const { return files_.empty() && esterni_.empty(); }
    // Changes whenever the file's bytes may have (unique over every file set; 0: absent
    // or external), so a writer can tell the bytes it left are still there.
    std::uint64_t versione(const std::string& name) const;

private:
    void nuova_versione(const std::string& name);

    std::map<std::string, Bytes> files_;
    std::map<std::string, std::uint64_t> versioni_;
    std::set<std::string> esterni_;
    std::set<std::string> changed_;
};

template <class F>
void FileSet::per_ogni_cambiato(F f) const {
    for (const auto& name : changed_) {
        auto it = files_.find(name);
        f(name, it == files_.end() ? nullptr : &it->second);
    }
}

template <class Pred>
void FileSet::alleggerisci(Pred pesante) {
    for (auto it = files_.begin(); it != files_.end();) {
        if (pesante(it->first) && !changed_.contains(it->first)) {
            esterni_.insert(it->first);
            versioni_.erase(it->first);
            it = files_.erase(it);
        } else {
            ++it;
        }
    }
}

// The module's own file set, shared by every core object in it (the web build's exports).
FileSet& module_file_set();

}  // namespace archivio
