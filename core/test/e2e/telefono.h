// A registered principal device for the end-to-end tests: a core with its own file set,
// registered through the real flow against a running orvena-server.
#pragma once

#include <boost/json.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archivio/file_set.h"
#include "mls/welcome.h"
#include "nucleo.h"

namespace json = boost::json;

struct Telefono {
    archivio::FileSet file;
    std::unique_ptr<Nucleo> nucleo;
    std::string id;
    std::string token;

    // Registers `numero`, reading the SMS code from the server's development sender file.
    Telefono(const std::string& server, const std::filesystem::path& file_sms, const std::string& numero);

    // Runs f(Sessione&) under the core's lock; returns the answer as JSON.
    template <class F>
    json::value con_sessione(F&& f) {
        return json::parse(nucleo->bloccato([&](Sessione& s) -> json::value {
            f(s);
            return json::object{{"ok", true}};
        }));
    }
};

json::value chiama(Nucleo& n, std::string_view metodo, const json::array& args);
json::value comando(Nucleo& n, std::string_view nome, const json::object& dati = {});

// The Welcome messages waiting in a device's queue.
std::vector<mls::Welcome> welcome_in_coda(const std::string& server, const std::string& token);
