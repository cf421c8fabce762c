// When the page's renderer process dies, the window loads the page again instead of staying
// blank; a page that keeps crashing is not reloaded in a tight loop.
#pragma once

#include <cstdint>
#include <deque>

namespace orvena::desktop {

class RipresaPagina {
public:
    static constexpr int massime = 3;                  // reloads...
    static constexpr std::int64_t finestra_ms = 60'000;  // ...within this time

    // True when a crash at `adesso_ms` may be followed by a reload.
    bool consenti(std::int64_t adesso_ms);

private:
    std::deque<std::int64_t> riprese_;
};

}  // namespace orvena::desktop
