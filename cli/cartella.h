// The archive folder of the command-line host: every file under it, by relative name.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archivio/file_set.h"

// Throws std::runtime_error when the folder cannot be read.
std::map<std::string, cripto::Bytes> leggi_cartella(const std::filesystem::path& cartella);

// Writes changed files (creating sub-folders such as allegati/), removes deleted ones.
// A name that would leave the folder is refused.
void scrivi_cambiati(const std::filesystem::path& cartella, const std::vector<archivio::FileCambiato>& cambiati);
