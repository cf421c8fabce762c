// Standard base64 (RFC 4648 alphabet, with padding) for attachments.
#pragma once

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>

namespace orvena::desktop {

// Only the one canonical spelling of some bytes is accepted: padded to a
// multiple of 4, no white space, unused bits zero. Anything else is nullopt.
std::optional<QByteArray> decodifica_base64_canonica(const QByteArray& testo);
std::optional<std::string> decodifica_base64_canonica(std::string_view testo);

std::string codifica_base64(std::string_view dati);

}  // namespace orvena::desktop
