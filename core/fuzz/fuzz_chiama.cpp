// libFuzzer: arbitrary method names and argument texts through chiama, and arbitrary
// command names and data through comando. Input: METODO '\n' ARGS.
#include <cstdint>
#include <string_view>

#include "web/nucleo_web.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto cut = input.find('\n');
    std::string_view name = input.substr(0, cut);
    std::string_view args = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    archivio::FileSet file;
    Ambiente ambiente;
    ambiente.file = &file;
    NucleoWeb web("http://127.0.0.1:9", ambiente);
    web.chiama(name, args);
    web.nucleo().comando(name, args);
    web.chiama("comando", args);
    return 0;
}
