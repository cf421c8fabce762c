// Loading, the generation check, saving and the wipe over the file set.
#pragma once

#include <cstdint>

#include "archivio/file_set.h"
#include "archivio/mls_store.h"
#include "archivio/stato_nucleo.h"

namespace archivio {

inline constexpr const char* file_stato = "stato.bin";
inline constexpr const char* file_mls = "mls.bin";
inline constexpr const char* file_gen = "gen";

struct Caricato {
    StatoNucleo stato;
    MlsKeyStore mls;
};

// Missing files give the fresh state; throws ErroreArchivio with the load error.
Caricato carica(const FileSet& files);

// The archive's generation: the `gen` file as decimal (a leading "+" allowed), else 0.
std::uint64_t generazione(const FileSet& files);

// Raises the generation above both the archive's and the state's, writes stato.bin,
// mls.bin and gen.
void salva(FileSet& files, StatoNucleo& stato, const MlsKeyStore& mls);

// Tests: every save that copies unchanged chats from the last stato.bin also serialises
// the whole record and fails (std::logic_error) when the two differ.
void controlla_copie(bool si);

// Fresh state and empty key store with the generation raised by one; every file is
// removed (the host deletes them) and gen rewritten.
void cancella(FileSet& files, StatoNucleo& stato, MlsKeyStore& mls);

}  // namespace archivio
