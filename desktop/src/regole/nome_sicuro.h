// File names for attachments saved into the downloads folder: what Windows can
// hold, never a device name, and the numbered variants tried when a name is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvena::desktop {

// The safe name for a name chosen by the sender. Invalid UTF-8 bytes each
// become U+FFFD; the result is valid UTF-8, at most 150 characters and 240 bytes.
std::string nome_sicuro(std::string_view nome);

// The name to try at attempt `tentativo` for a safe name: 0 is the name itself,
// k > 0 puts " (k)" before the extension. Stays within 150 characters and 240 bytes.
std::string nome_candidato(std::string_view sicuro, std::uint32_t tentativo);

}  // namespace orvena::desktop
