// libFuzzer: arbitrary archive files at construction and at a reload.
// Input: stato.bin, mls.bin and gen separated by the byte 0xff.
#include <cstdint>
#include <string_view>
#include <vector>

#include "web/nucleo_web.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<cripto::Bytes> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xff && parts.size() < 3) parts.emplace_back();
        else parts.back().push_back(data[i]);
    }
    parts.resize(3);
    const char* names[] = {"stato.bin", "mls.bin", "gen"};

    archivio::FileSet file;
    for (int i = 0; i < 3; ++i)
        if (!parts[i].empty()) file.importa(names[i], parts[i]);
    Ambiente ambiente;
    ambiente.file = &file;
    try {
        NucleoWeb web("http://127.0.0.1:9", ambiente);
        web.chiama("stato", "[]");
        web.chiama("cancella_tutto", "[]");
    } catch (const ErroreNucleo&) {
    }

    // The same bytes arriving later, from another writer: a reload.
    archivio::FileSet later;
    later.importa("gen", cripto::to_bytes("0"));
    ambiente.file = &later;
    NucleoWeb web("http://127.0.0.1:9", ambiente);
    for (int i = 0; i < 3; ++i) later.importa(names[i], parts[i]);
    later.importa("gen", cripto::to_bytes("7"));
    web.chiama("stato", "[]");
    return 0;
}
