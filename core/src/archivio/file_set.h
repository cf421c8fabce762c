// The archive as the core sees it: named files in memory. The host imports the stored
// files before the core is built and collects the changed ones after every call.
#pragma once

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
    // Replaces the whole set with what the host holds now (a host that re-reads its
    // storage before a call); nothing is marked changed.
    void sostituisci(std::map<std::string, Bytes> files);

    // Core side.
    const Bytes* read(const std::string& name) const;
    void write(const std::string& name, Bytes data);
    void append(const std::string& name, cripto::ByteView data);  // made when missing
    void remove(const std::string& name);
    void take_all();  // removes every file, marking each name changed

    bool empty() const { return files_.empty(); }

private:
    std::map<std::string, Bytes> files_;
    std::set<std::string> changed_;
};

// The module's own file set, shared by every core object in it (the web build's exports).
FileSet& module_file_set();

}  // namespace archivio
