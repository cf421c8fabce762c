// Deep links handed from the operating system to the page. Only the social
// computer-code form passes; invitations and call links from outside are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvena::desktop {

// Exactly "divodidira://social/web?s=" and 32 lowercase hexadecimal digits.
bool link_ammesso(std::string_view link);

// The admitted links, in their order.
std::vector<std::string> filtra_link(const std::vector<std::string>& links);

}  // namespace orvena::desktop
