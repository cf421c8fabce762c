// Semantic versions (semver.org 2.0): which release is newer.
#pragma once

#include <optional>
#include <string_view>

namespace orvena::desktop {

// Below zero when a precedes b, zero when equal in precedence (build metadata does not
// count), above zero when a follows b; nullopt when either is not a semantic version.
std::optional<int> confronta_versioni(std::string_view a, std::string_view b);

}  // namespace orvena::desktop
