// Made-up chats for the benchmarks at scale: texts of typical length, receipts and read
// times on the user's own messages, a reaction on one message in seven, every message
// indexed for search.
#pragma once

#include <boost/json.hpp>
#include <cstdio>
#include <string>

#include "messaggi/archivio_chat.h"
#include "messaggi/indice.h"
#include "nucleo/nucleo.h"

namespace {

namespace json = boost::json;

inline const char* const frasi[] = {
    "Ci vediamo domani alle dieci davanti alla stazione?",
    "Ok, porto io i biglietti del treno",
    "Hai visto le foto del mare di ieri? Sono venute benissimo",
    "Sto uscendo adesso dall'ufficio, arrivo tra venti minuti",
    "Ricordati di comprare il pane e il latte tornando a casa",
    "Buon compleanno!!! Tanti auguri da tutti noi",
    "La riunione è spostata a giovedì pomeriggio alle tre",
    "Grazie mille, sei stato gentilissimo",
};

inline std::string id_di(std::uint64_t n) {
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(n));
    return s;
}

inline json::object messaggio(std::uint64_t n, std::int64_t ts, const std::string& contatto, const std::string& io) {
    const bool mio = n % 2 == 0;
    json::object m{{"id", id_di(n)},  {"mio", mio},   {"da", mio ? io : contatto},
                   {"tipo", "testo"}, {"testo", frasi[n % std::size(frasi)]}, {"ts", ts},
                   {"stato", mio ? 3 : 0}, {"scade", 0}, {"allegato", nullptr}};
    if (mio) {
        m["consegne"] = json::object{{contatto, 3}};
        m["tempi"] = json::object{{contatto, json::array{ts + 1000, ts + 60000, 0}}};
    }
    if (n % 7 == 0) m["reazioni"] = json::object{{contatto, "👍"}};
    return m;
}

// `quanti` messages from number `n` on, into the chat `chat_id` (made when missing, with a
// made-up contact `c`); the user is `s.stato().id`.
inline void riempi_chat(Sessione& s, messaggi::Indice& indice, const std::string& chat_id, int quanti, int c,
                        std::uint64_t& n) {
    auto& st = s.stato();
    const std::string contatto = id_di(0xa000000000000000ull + static_cast<std::uint64_t>(c));
    if (!st.chat.contains(chat_id))
        st.chat[chat_id] = json::object{{"id", chat_id}, {"tipo", "diretta"}, {"contatto", contatto},
                                        {"nome", "Contatto " + std::to_string(c)}, {"gruppi", json::array{}}};
    auto& chat = st.chat[chat_id].as_object();
    for (int i = 0; i < quanti; ++i, ++n) {
        auto m = messaggio(n, 1'800'000'000'000 + static_cast<std::int64_t>(n) * 1000, contatto, st.id.value_or(""));
        indice.metti(chat_id, id_di(n), m.at("testo").as_string());
        messaggi::aggiungi_messaggio(chat, std::move(m));
    }
}

}  // namespace
