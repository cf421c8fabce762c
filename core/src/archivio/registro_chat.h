// The account record's chats (chat id -> chat record). A save usually changes one or two
// chats of hundreds, yet stato.bin is the whole record: the registry remembers where each
// chat's text lies in the stato.bin it wrote last, and the next save copies the chats
// nobody reached for writing from there instead of serialising them again. Every way of
// reaching a chat for writing marks it; reading through a const reference does not.
#pragma once

#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cripto/bytes.h"

namespace archivio {

namespace json = boost::json;

class RegistroChat {
public:
    RegistroChat() = default;
    explicit RegistroChat(json::object chat) : chat_(std::move(chat)) {}
    // A copy starts without the remembered text: it may be saved elsewhere.
    RegistroChat(const RegistroChat& altro) : chat_(altro.chat_) {}
    RegistroChat& operator=(const RegistroChat& altro);
    RegistroChat(RegistroChat&&) noexcept = default;
    RegistroChat& operator=(RegistroChat&&) noexcept = default;

    // Reading.
    const json::object& tutte() const { return chat_; }
    const json::value* if_contains(std::string_view id) const { return chat_.if_contains(id); }
    const json::value& at(std::string_view id) const { return chat_.at(id); }
    bool contains(std::string_view id) const { return chat_.contains(id); }
    std::size_t size() const { return chat_.size(); }
    bool empty() const { return chat_.empty(); }
    json::object::const_iterator begin() const { return chat_.begin(); }
    json::object::const_iterator end() const { return chat_.end(); }

    // Writing: each marks the chat it hands out (made when missing, for `operator[]`).
    json::value* if_contains(std::string_view id);
    json::value& operator[](std::string_view id);
    std::size_t erase(std::string_view id);
    // Every chat, for changes over all of them.
    json::object& modifica_tutte();
    // Walking the chats for writing must say so (`modifica_tutte`), reading goes through
    // a const reference.
    json::object::iterator begin() = delete;
    json::object::iterator end() = delete;

    // Appends the chats as a JSON object. With `prima` (the stato.bin this registry wrote
    // last, unchanged since), unmarked chats are copied from it; `ricorda` keeps where
    // each chat went, for `scritto`.
    template <class Uscita>
    void scrivi(Uscita& out, const cripto::Bytes* prima, bool ricorda) const;
    // The text written by the last remembering `scrivi` is now the file set's stato.bin,
    // at this version of it (0: it did not get there).
    void scritto(std::uint64_t versione) const { versione_ = versione; }
    std::uint64_t versione_scritta() const { return versione_; }

private:
    struct Posizione {
        std::size_t inizio = 0;
        std::size_t fine = 0;
    };
    json::object chat_;
    mutable std::unordered_map<std::string, Posizione> posizioni_;
    mutable std::unordered_set<std::string> toccate_;
    mutable bool tutte_toccate_ = true;
    mutable std::uint64_t versione_ = 0;
};

}  // namespace archivio
