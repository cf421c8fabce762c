// NucleoWeb: the facade the page reaches through the worker. One constructor and
// `chiama`, which dispatches a method name with its JSON array of arguments.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "nucleo/nucleo.h"

class NucleoWeb {
public:
    // `apri` with cartella "web" and a key of 32 zero bytes. Throws ErroreNucleo.
    explicit NucleoWeb(std::string_view server, Ambiente ambiente = {});
    std::string chiama(std::string_view metodo, std::string_view args);
    Nucleo& nucleo() { return *nucleo_; }

private:
    std::unique_ptr<Nucleo> nucleo_;
};
