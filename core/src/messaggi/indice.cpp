/*
 * Keeps a searchable text index of the messages, stored as lines of chat id, message id and folded
 * words, split by \x1f and ended by \n. Stored text and queries both go through piega, so they
 * meet in the same form. An Indice loads the whole file, changes its entries in memory and
 * rewrites the file in scrivi; the functions at the end wrap that sequence for a session.
 * aggiungi_all_indice instead appends one line without loading the entries, so its format must
 * stay equal to the one scrivi produces and the constructor parses.
 */
#include "messaggi/indice.h"

#include <algorithm>

#include "nucleo/nucleo.h"

namespace messaggi {
namespace {

// One UTF-8 character at `i` (advanced past it); U+FFFD for a broken sequence.
char32_t leggi_carattere(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    // Number of bytes that follow the lead byte; -1 for a stray continuation byte. When the
    // sequence is cut short only the lead byte is consumed, so reading resumes at the next one.
    const int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (n < 0 || i + static_cast<std::size_t>(n) > s.size()) return 0xFFFD;
    // Keeps the payload bits of the lead byte. For "é" (C3 A9) n is 1: C3 & 1F gives 3, then (3 <<
    // 6) | 29 gives E9.
    char32_t c = b & (0x3F >> n);
    for (int k = 0; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return c;
}

// Inverse of leggi_carattere: picks the one- to four-byte form by the size of the code point.
void scrivi_carattere(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Latin-1 letters without their accents, lower case (U+00C0 to U+00FF).
constexpr std::string_view latino1 = "aaaaaaaceeeeiiiidnooooo*ouuuuyts"  // C0-DF (D7 ×, DF ß)
                                     "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // E0-FF (F7 ÷)

// 0 for a separator, else the folded character.
char32_t piega_carattere(char32_t c) {
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') return c + 32;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
        return 0;
    }
    if (c >= 0xC0 && c <= 0xFF) {
        const char p = latino1[c - 0xC0];
        // '*' and '/' stand in the table for × and ÷, which separate words like other symbols.
        return p == '*' || p == '/' ? 0 : static_cast<char32_t>(p);
    }
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs of upper and lower case
        static constexpr std::string_view base = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiijjjjkkklllllllllln"
                                                 "nnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
        const std::size_t k = c - 0x100;
        // The offset from U+0100 picks the base letter: "ć" (U+0107) is offset 7, a 'c'. An offset
        // past the table's end leaves the character as it is.
        return k < base.size() ? static_cast<char32_t>(base[k]) : c;
    }
    if (c < 0xC0 || (c >= 0x2000 && c <= 0x206F) || c == 0xFFFD) return 0;  // Latin-1 punctuation, general punctuation
    // Characters of other scripts pass unchanged, so their case still matters in a search.
    return c;
}

}  // namespace

// Turns text into folded words with single spaces between them: "Ciao, è!" becomes "ciao e".
// Control characters count as separators, so the result never holds the \x1f or \n that delimit
// the index file.
std::string piega(std::string_view testo) {
    std::string out;
    out.reserve(testo.size());
    bool spazio = false;
    for (std::size_t i = 0; i < testo.size();) {
        const char32_t c = piega_carattere(leggi_carattere(testo, i));
        if (c == 0) {
            // The space is only noted here and written before the next word, so runs collapse and
            // none is left at either end.
            spazio = !out.empty();
            continue;
        }
        if (spazio) out += ' ';
        spazio = false;
        scrivi_carattere(out, c);
    }
    return out;
}

Indice::Indice(const archivio::FileSet& file) {
    const auto* dati = file.read(file_indice);
    if (!dati) return;
    const std::string_view testo(reinterpret_cast<const char*>(dati->data()), dati->size());
    std::size_t i = 0;
    while (i < testo.size()) {
        std::size_t fine = testo.find('\n', i);
        if (fine == std::string_view::npos) fine = testo.size();
        const std::string_view riga = testo.substr(i, fine - i);
        i = fine + 1;
        const auto a = riga.find('\x1f');
        // Without a first separator `b` is npos as well, so one test rejects lines missing either.
        const auto b = a == std::string_view::npos ? a : riga.find('\x1f', a + 1);
        if (b == std::string_view::npos) continue;  // a damaged line costs only itself
        voci_.push_back({std::string(riga.substr(0, a)), std::string(riga.substr(a + 1, b - a - 1)),
                         std::string(riga.substr(b + 1))});
    }
}

// Maps each chat and message pair to its place in voci_. If a pair occurs twice, the later entry
// wins.
void Indice::ricostruisci_posizioni() {
    posizioni_.clear();
    posizioni_.reserve(voci_.size());
    for (std::size_t i = 0; i < voci_.size(); ++i) posizioni_[chiave(voci_[i].chat, voci_[i].id)] = i;
}

void Indice::metti(const std::string& chat, const std::string& id, std::string_view testo) {
    // Differing sizes show that the map is stale: it is empty after loading or after a removal,
    // while entries remain.
    if (posizioni_.size() != voci_.size()) ricostruisci_posizioni();
    std::string parole = piega(testo);
    // The current size is the index a new entry will get, so push_back must follow at once. For a
    // known pair the stored index is kept and its words are replaced.
    auto [it, nuova] = posizioni_.try_emplace(chiave(chat, id), voci_.size());
    if (nuova) voci_.push_back({chat, id, std::move(parole)});
    else voci_[it->second].parole = std::move(parole);
    cambiato_ = true;
}

void Indice::togli(const std::string& chat, const std::string& id) {
    const auto prima = voci_.size();
    // Compares both ids and removes every matching entry, duplicates included.
    std::erase_if(voci_, [&](const Voce& v) { return v.id == id && v.chat == chat; });
    if (voci_.size() != prima) {
        cambiato_ = true;
        posizioni_.clear();  // positions moved: rebuilt when next needed
    }
}

void Indice::togli_chat(const std::string& chat) {
    const auto prima = voci_.size();
    std::erase_if(voci_, [&](const Voce& v) { return v.chat == chat; });
    if (voci_.size() != prima) {
        cambiato_ = true;
        posizioni_.clear();
    }
}

// Finds entries containing all the query words, in any order, each as the start of a word: "cia"
// finds "ciao", "iao" does not. An empty `chat` searches everywhere; a query with no words finds
// nothing.
std::vector<Indice::Trovato> Indice::cerca(std::string_view testo, std::size_t massimo, const std::string& chat) const {
    std::vector<std::string> parole;
    const std::string piegato = piega(testo);
    for (std::size_t i = 0; i < piegato.size();) {
        std::size_t fine = piegato.find(' ', i);
        if (fine == std::string::npos) fine = piegato.size();
        // The leading space ties the match to the start of a word; con_spazio gets one too, so an
        // entry's first word can match.
        std::string parola(1, ' ');
        parola.append(piegato, i, fine - i);
        parole.push_back(std::move(parola));
        i = fine + 1;
    }
    std::vector<Trovato> out;
    if (parole.empty()) return out;
    std::string con_spazio;
    // Goes backwards so that the latest added entries come first and survive the `massimo` limit.
    for (auto it = voci_.rbegin(); it != voci_.rend() && out.size() < massimo; ++it) {
        if (!chat.empty() && it->chat != chat) continue;
        con_spazio.assign(1, ' ');
        con_spazio += it->parole;
        if (std::all_of(parole.begin(), parole.end(), [&](const std::string& p) { return con_spazio.find(p) != std::string::npos; }))
            out.push_back({it->chat, it->id});
    }
    return out;
}

void Indice::scrivi(archivio::FileSet& file) {
    // Skips the rewrite when nothing changed, for instance after removing an id that was not
    // indexed.
    if (!cambiato_) return;
    std::string testo;
    for (const auto& v : voci_) {
        testo += v.chat;
        testo += '\x1f';
        testo += v.id;
        testo += '\x1f';
        testo += v.parole;
        testo += '\n';
    }
    file.write(file_indice, cripto::Bytes(testo.begin(), testo.end()));
    cambiato_ = false;
}

// Suits new and edited messages alike, since metti replaces an existing entry, at the cost of
// reading and rewriting the whole index.
void indicizza(Sessione& s, const std::string& chat, const std::string& id, std::string_view testo) {
    Indice indice(s.file());
    indice.metti(chat, id, testo);
    indice.scrivi(s.file());
}

// Does not look for an existing entry, so it fits messages not yet indexed; for changed text
// indicizza replaces the old words.
void aggiungi_all_indice(Sessione& s, const std::string& chat, const std::string& id, std::string_view testo) {
    const cripto::Bytes* attuale = s.file().read(file_indice);
    std::string riga;
    if (attuale && !attuale->empty() && attuale->back() != '\n') riga += '\n';  // a damaged last line stays apart
    riga += chat;
    riga += '\x1f';
    riga += id;
    riga += '\x1f';
    riga += piega(testo);
    riga += '\n';
    s.file().append(file_indice, cripto::as_bytes(riga));
}

void togli_dall_indice(Sessione& s, const std::string& chat, const std::string& id) {
    Indice indice(s.file());
    indice.togli(chat, id);
    indice.scrivi(s.file());
}

// Used by elimina_chat, so that searches stop finding messages of a deleted chat; the index is
// rewritten once for the whole chat.
void togli_chat_dall_indice(Sessione& s, const std::string& chat) {
    Indice indice(s.file());
    indice.togli_chat(chat);
    indice.scrivi(s.file());
}

}  // namespace messaggi
