#include "archivio/file_set.h"

namespace archivio {

void FileSet::importa(std::string nome, Bytes dati) { files_[std::move(nome)] = std::move(dati); }

void FileSet::sostituisci(std::map<std::string, Bytes> files) { files_ = std::move(files); }

std::vector<FileCambiato> FileSet::cambiati() {
    std::vector<FileCambiato> out;
    out.reserve(changed_.size());
    for (const auto& name : changed_) {
        auto it = files_.find(name);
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
    files_[name] = std::move(data);
    changed_.insert(name);
}

void FileSet::append(const std::string& name, cripto::ByteView data) {
    Bytes& file = files_[name];
    file.insert(file.end(), data.begin(), data.end());
    changed_.insert(name);
}

void FileSet::remove(const std::string& name) {
    files_.erase(name);
    changed_.insert(name);
}

void FileSet::take_all() {
    for (const auto& [name, data] : files_) changed_.insert(name);
    files_.clear();
}

FileSet& module_file_set() {
    static FileSet files;
    return files;
}

}  // namespace archivio
