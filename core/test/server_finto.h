// A stand-in for the chat server: answers each request with the next scripted answer
// (none left: no connection) and records what it was asked.
#pragma once

#include <boost/json.hpp>
#include <deque>
#include <string>
#include <vector>

#include "trasporto/http.h"

class ServerFinto : public trasporto::Http {
public:
    std::deque<std::pair<std::uint16_t, std::string>> risposte;
    std::vector<trasporto::Richiesta> ricevute;

    std::optional<trasporto::Risposta> invia(const trasporto::Richiesta& r) override {
        ricevute.push_back(r);
        if (risposte.empty()) return std::nullopt;
        auto [stato, corpo] = risposte.front();
        risposte.pop_front();
        return trasporto::Risposta{stato, cripto::to_bytes(corpo), false};
    }
    boost::json::value corpo(std::size_t i) const {
        return boost::json::parse(std::string(ricevute.at(i).corpo->begin(), ricevute.at(i).corpo->end()));
    }
};
