/*
 * Keeps a sliding window of granted reloads; refused calls are not recorded, so they do not
 * prolong the wait.
 */
#include "regole/ripresa_pagina.h"

namespace orvena::desktop {

bool RipresaPagina::consenti(std::int64_t adesso_ms) {
    while (!riprese_.empty() && adesso_ms - riprese_.front() >= finestra_ms) riprese_.pop_front();
    if (static_cast<int>(riprese_.size()) >= massime) return false;
    riprese_.push_back(adesso_ms);
    return true;
}

}  // namespace orvena::desktop
