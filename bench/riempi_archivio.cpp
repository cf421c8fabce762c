// Fills an account's archive folder (the command-line host's) with the benchmark archive's
// made-up chats: N chats x M messages each, indexed for search, next to the real ones;
// optionally one existing chat (a real one) gets K made-up messages too.
//   riempi_archivio FOLDER [CHATS=200] [MESSAGES=1000] [CHAT_ID K]
#include <boost/json.hpp>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "archivio_finto.h"
#include "cartella.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "uso: riempi_archivio CARTELLA [CHAT] [MESSAGGI] [ID_CHAT QUANTI]\n";
        return 2;
    }
    const std::filesystem::path cartella(argv[1]);
    const int chat = argc > 2 ? std::stoi(argv[2]) : 200;
    const int quanti = argc > 3 ? std::stoi(argv[3]) : 1000;
    const std::string grande = argc > 5 ? argv[4] : "";
    const int quanti_grande = argc > 5 ? std::stoi(argv[5]) : 0;
    try {
        archivio::FileSet file;
        file.sostituisci(leggi_cartella(cartella));
        auto nucleo = Nucleo::apri("", {}, "http://server.example", Ambiente{&file});
        nucleo->bloccato([&](Sessione& s) -> json::value {
            messaggi::Indice indice(s.file());
            std::uint64_t n = 1;
            for (int c = 0; c < chat; ++c) riempi_chat(s, indice, "chat" + std::to_string(c), quanti, c, n);
            if (!grande.empty()) {
                if (!s.stato().chat.contains(grande)) throw std::runtime_error("chat sconosciuta: " + grande);
                riempi_chat(s, indice, grande, quanti_grande, chat, n);
            }
            indice.scrivi(s.file());
            s.salva();
            return nullptr;
        });
        scrivi_cambiati(cartella, file.cambiati());
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
