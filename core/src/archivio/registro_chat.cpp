/*
 * Marks chats as they are reached for writing and uses the marks to decide, on a save, which ones
 * are serialised and which are copied from the previous text. A remembering `scrivi` replaces the
 * positions and clears the marks, so its caller must then report through `scritto` where the text
 * went.
 */
#include "archivio/registro_chat.h"

#include <boost/json/string.hpp>
#include <string>

#include "archivio/scrittura_json.h"

namespace archivio {

RegistroChat& RegistroChat::operator=(const RegistroChat& altro) {
    // The temporary copy has no positions and counts as wholly touched; moving it in resets this
    // object's bookkeeping too.
    if (this != &altro) *this = RegistroChat(altro);
    return *this;
}

json::value* RegistroChat::if_contains(std::string_view id) {
    json::value* v = chat_.if_contains(id);
    if (v) toccate_.emplace(id);
    return v;
}

json::value& RegistroChat::operator[](std::string_view id) {
    // Marked even when missing, since the lookup below then inserts a null.
    toccate_.emplace(id);
    return chat_[id];
}

std::size_t RegistroChat::erase(std::string_view id) {
    toccate_.emplace(id);
    return chat_.erase(id);
}

json::object& RegistroChat::modifica_tutte() {
    // A reference kept past the next remembering save would change chats without marking them.
    tutte_toccate_ = true;
    return chat_;
}

template <class Uscita>
void RegistroChat::scrivi(Uscita& out, const cripto::Bytes* prima, bool ricorda) const {
    // Until `scritto` says where this text went, what is remembered describes no file.
    if (ricorda) versione_ = 0;
    const bool da_prima = prima != nullptr && !tutte_toccate_;
    std::unordered_map<std::string, Posizione> nuove;
    if (ricorda) nuove.reserve(chat_.size());
    accoda(out, "{");
    bool primo = true;
    for (const auto& voce : chat_) {
        if (!primo) accoda(out, ",");
        primo = false;
        accoda_valore(out, json::string(voce.key()));
        accoda(out, ":");
        // Counted from the start of `out`, so positions fit the whole file.
        const std::size_t inizio = out.size();
        const auto it = da_prima && !toccate_.contains(std::string(voce.key())) ? posizioni_.find(std::string(voce.key()))
                                                                                 : posizioni_.end();
        if (it != posizioni_.end() && it->second.fine <= prima->size()) {
            const auto* base = reinterpret_cast<const char*>(prima->data());
            accoda(out, std::string_view(base + it->second.inizio, it->second.fine - it->second.inizio));
        } else {
            accoda_valore(out, voce.value());
        }
        if (ricorda) nuove.emplace(std::string(voce.key()), Posizione{inizio, out.size()});
    }
    accoda(out, "}");
    if (!ricorda) return;
    // Swapped in only now: the loop still reads the old positions.
    posizioni_ = std::move(nuove);
    toccate_.clear();
    tutte_toccate_ = false;
}

template void RegistroChat::scrivi(cripto::Bytes&, const cripto::Bytes*, bool) const;
template void RegistroChat::scrivi(std::string&, const cripto::Bytes*, bool) const;

}  // namespace archivio
