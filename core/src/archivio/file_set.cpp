/*
 * Keeps the archive's files in memory and tracks which names the host has to store or delete. A
 * name is either loaded, with bytes and a version, or external, with neither; each operation that
 * moves it clears the other side. Changes from the core mark the name, while imports by the host
 * do not.
 */
#include "archivio/file_set.h"

#include <atomic>
#include <stdexcept>

namespace archivio {

namespace {
std::atomic<std::uint64_t> ultima_versione{0};
}

// The counter is shared by all file sets and incremented before use, so the first version is 1 and
// 0 stays free for "absent or external".
void FileSet::nuova_versione(const std::string& name) { versioni_[name] = ++ultima_versione; }

std::uint64_t FileSet::versione(const std::string& name) const {
    auto it = versioni_.find(name);
    return it == versioni_.end() ? 0 : it->second;
}

void FileSet::importa(std::string nome, Bytes dati) {
    esterni_.erase(nome);
    nuova_versione(nome);
    files_[std::move(nome)] = std::move(dati);
}

void FileSet::sostituisci(std::map<std::string, Bytes> files) {
    files_ = std::move(files);
    esterni_.clear();
    versioni_.clear();
    // Reloaded files get new versions even when their bytes are the same, so salva no longer takes
    // stato.bin for its own.
    for (const auto& [name, data] : files_) nuova_versione(name);
}

void FileSet::importa_esterno(std::string nome) {
    files_.erase(nome);
    versioni_.erase(nome);
    esterni_.insert(std::move(nome));
}

std::vector<FileCambiato> FileSet::cambiati() {
    std::vector<FileCambiato> out;
    out.reserve(changed_.size());
    for (const auto& name : changed_) {
        auto it = files_.find(name);
        // A marked name with no loaded bytes is reported as a deletion.
        out.push_back({name, it == files_.end() ? std::nullopt : std::optional<Bytes>(it->second)});
    }
    changed_.clear();
    return out;
}

const Bytes* FileSet::read(const std::string& name) const {
    auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}

void FileSet::write(const std::string& name, Bytes data) {
    esterni_.erase(name);
    files_[name] = std::move(data);
    nuova_versione(name);
    changed_.insert(name);
}

void FileSet::append(const std::string& name, cripto::ByteView data) {
    // Appending to bytes that are not here would lose them.
    if (esterni_.contains(name)) throw std::logic_error("append to an external file: " + name);
    Bytes& file = files_[name];
    file.insert(file.end(), data.begin(), data.end());
    nuova_versione(name);
    changed_.insert(name);
}

void FileSet::remove(const std::string& name) {
    files_.erase(name);
    esterni_.erase(name);
    versioni_.erase(name);
    // Marked even if the name was not in the set, so the host is told to delete it in any case.
    changed_.insert(name);
}

void FileSet::take_all() {
    // The names are collected before the maps are cleared, external ones included, because the
    // host stores those too.
    for (const auto& [name, data] : files_) changed_.insert(name);
    changed_.insert(esterni_.begin(), esterni_.end());
    files_.clear();
    esterni_.clear();
    versioni_.clear();
}

FileSet& module_file_set() {
    static FileSet files;
    return files;
}

}  // namespace archivio
