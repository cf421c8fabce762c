// The folder of large files: a folder per file, named by its id alone (in a blob id's form,
// checked before a name is made of it), holding a file per stored piece named by its index
// in decimal. A piece is written under a temporary name beside those folders, so that a
// file deleted meanwhile takes nothing with it, and takes its name once on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cartella_allegati.h"

namespace server {

class CartellaGrandi {
public:
    // Creates the folder, owner only, when it is not there yet.
    explicit CartellaGrandi(std::filesystem::path cartella);
    const std::filesystem::path& percorso() const { return cartella_; }

    FileTemporaneo nuovo_temporaneo() const;
    // Makes a complete upload piece `indice` of `gid`, in place of one already there.
    void conserva(FileTemporaneo& file, const std::string& gid, std::int64_t indice) const;
    // The piece's file; throws for an id not in its form or an index out of range.
    std::filesystem::path pezzo(std::string_view gid, std::int64_t indice) const;
    void elimina(std::string_view gid) const;  // all its pieces; a file already gone is no error
    // At start: removes the partial uploads a stop left behind, the folders of files
    // `registrati` does not know and the pieces it has not recorded (it gives those it has).
    void riordina(const std::function<std::optional<std::vector<std::int64_t>>(const std::string&)>& registrati) const;

private:
    std::filesystem::path cartella(std::string_view gid) const;
    std::filesystem::path cartella_;
};

}  // namespace server
