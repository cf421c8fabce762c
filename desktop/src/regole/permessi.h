// What the page may ask of the device: the camera and microphone (scanning QR codes,
// calls, voice and video messages) and the screen (sharing it in a call), and only from
// our own origin; frames and any other feature get nothing.
#pragma once

#include <string_view>

namespace orvena::desktop {

enum class Richiesta { microfono, fotocamera, microfono_e_fotocamera, schermo, altro };

bool permesso_concesso(std::string_view origine, Richiesta richiesta);

}  // namespace orvena::desktop
