// The folder of attachment blobs: one file per blob, named by its id alone (32 lowercase
// hexadecimal digits, checked before a name is made of it). An upload is written under a
// temporary name and takes the blob's name once it is complete and on disk.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace server {

bool aid_valido(std::string_view aid);

// Waits until what `percorso` holds (a file's bytes, a folder's names) is on disk.
void sincronizza(const std::filesystem::path& percorso);

// A file being written: removed with this object unless its folder's conserva kept it.
class FileTemporaneo {
public:
    explicit FileTemporaneo(std::filesystem::path percorso) : percorso_(std::move(percorso)) {}
    FileTemporaneo(FileTemporaneo&& altro) noexcept : percorso_(std::move(altro.percorso_)) { altro.percorso_.clear(); }
    FileTemporaneo& operator=(FileTemporaneo&&) = delete;
    ~FileTemporaneo();
    const std::filesystem::path& percorso() const { return percorso_; }

private:
    friend class CartellaAllegati;
    friend class CartellaGrandi;
    std::filesystem::path percorso_;  // empty once kept
};

class CartellaAllegati {
public:
    // Creates the folder, owner only, when it is not there yet.
    explicit CartellaAllegati(std::filesystem::path cartella);
    const std::filesystem::path& percorso() const { return cartella_; }

    FileTemporaneo nuovo_temporaneo() const;
    // Makes a complete upload the blob `aid`: its bytes reach the disk before its name does.
    void conserva(FileTemporaneo& file, const std::string& aid) const;
    // The blob's file; throws for an id not in its form.
    std::filesystem::path file(std::string_view aid) const;
    void elimina(std::string_view aid) const;  // a file already gone is no error
    // At start: removes the partial uploads a stop left behind and every file that names
    // no blob `registrato` knows. Removals that fail leave the rest going.
    void riordina(const std::function<bool(const std::string&)>& registrato) const;

private:
    std::filesystem::path cartella_;
};

}  // namespace server
