/*
 * Moves the core's state and key store between memory and their files in a FileSet, with a
 * generation number that rises on each save or wipe. A save can reuse the previous stato.bin, but
 * only while file versions show that this state wrote it.
 */
#include "archivio/archivio.h"

#include <atomic>
#include <charconv>
#include <stdexcept>
#include <string>

namespace archivio {

namespace {

std::atomic<bool> copie_controllate{false};

void scrivi_generazione(FileSet& files, std::uint64_t gen) {
    std::string text = std::to_string(gen);
    files.write(file_gen, Bytes(text.begin(), text.end()));
}

}  // namespace

Caricato carica(const FileSet& files) {
    Caricato out;
    if (const Bytes* stato = files.read(file_stato))
        out.stato = leggi_stato(std::string_view(reinterpret_cast<const char*>(stato->data()), stato->size()));
    if (const Bytes* mls = files.read(file_mls)) out.mls = MlsKeyStore::decode(*mls);
    return out;
}

// The whole text must be a decimal number: "12a", an empty file and a value too large for 64 bits
// all read as 0.
std::uint64_t generazione(const FileSet& files) {
    const Bytes* file = files.read(file_gen);
    if (file == nullptr) return 0;
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

void salva(FileSet& files, StatoNucleo& stato, const MlsKeyStore& mls) {
    // With 7 in the archive and 5 in the state, the new generation is 8.
    stato.gen = std::max(generazione(files), stato.gen) + 1;
    const Bytes* prima = files.read(file_stato);
    // Versions are never reused, and 0 means none, so an equal nonzero version shows that the
    // bytes are still those this state last wrote.
    const bool nostro = prima && stato.chat.versione_scritta() != 0 &&
                        files.versione(file_stato) == stato.chat.versione_scritta();
    // prima points into the file set, so the new text must be complete before write replaces those
    // bytes.
    Bytes testo = scrivi_stato_byte(stato, prima, nostro);
    if (nostro && copie_controllate && std::string(testo.begin(), testo.end()) != scrivi_stato(stato))
        throw std::logic_error("stato.bin: una chat cambiata non era segnata");
    files.write(file_stato, std::move(testo));
    // Must follow the write, which is what gives the file its new version.
    stato.chat.scritto(files.versione(file_stato));
    files.write(file_mls, mls.encode());
    scrivi_generazione(files, stato.gen);
}

void controlla_copie(bool si) { copie_controllate = si; }

void cancella(FileSet& files, StatoNucleo& stato, MlsKeyStore& mls) {
    // Taken before the state is reset, which would lose it.
    std::uint64_t gen = stato.gen + 1;
    stato = StatoNucleo{};
    stato.gen = gen;
    mls = MlsKeyStore{};
    files.take_all();
    // Must come after take_all, which would otherwise remove gen as well.
    scrivi_generazione(files, gen);
}

}  // namespace archivio
