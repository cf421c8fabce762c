// The message search index, the archive file `indice.bin`: one line per indexed message,
// "chat \x1f id \x1f words", the words folded (lower case, no accents) and separated by
// single spaces, in the order the messages were indexed. A query matches a message when
// each of its words begins a word of the text, as the page highlights them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archivio/file_set.h"

class Sessione;

namespace messaggi {

inline constexpr const char* file_indice = "indice.bin";

// Lower case, accents taken off, every run of characters that are neither letters nor
// digits made one space; no leading or trailing space.
std::string piega(std::string_view testo);

class Indice {
public:
    explicit Indice(const archivio::FileSet& file);

    void metti(const std::string& chat, const std::string& id, std::string_view testo);  // new, or replacing
    void togli(const std::string& chat, const std::string& id);
    void togli_chat(const std::string& chat);
    std::size_t quanti() const { return voci_.size(); }

    struct Trovato {
        std::string chat, id;
    };
    // The newest first, at most `massimo`; only in `chat` when it is not empty.
    std::vector<Trovato> cerca(std::string_view testo, std::size_t massimo, const std::string& chat = {}) const;

    // Writes the file when something changed.
    void scrivi(archivio::FileSet& file);

private:
    struct Voce {
        std::string chat, id, parole;
    };
    static std::string chiave(const std::string& chat, const std::string& id) { return chat + '\x1f' + id; }
    void ricostruisci_posizioni();
    std::vector<Voce> voci_;
    std::unordered_map<std::string, std::size_t> posizioni_;  // chat and id to its entry
    bool cambiato_ = false;
};

// A stored message enters the index (texts and captions; system lines do not), an edited
// one replaces its entry, a deleted one leaves it.
void indicizza(Sessione& s, const std::string& chat, const std::string& id, std::string_view testo);
// A message just stored has no entry yet: its line is appended, without reading the
// index (what every send and every received message does).
void aggiungi_all_indice(Sessione& s, const std::string& chat, const std::string& id, std::string_view testo);
void togli_dall_indice(Sessione& s, const std::string& chat, const std::string& id);
void togli_chat_dall_indice(Sessione& s, const std::string& chat);

}  // namespace messaggi
