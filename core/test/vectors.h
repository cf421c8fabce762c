// Test vector tables: JSON files under vettori/, shared by the native and the
// WebAssembly run of the same tests.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "cripto/bytes.h"

namespace vectors {

namespace json = boost::json;

json::value load(std::string_view file);
const json::array& cases(const json::value& table, std::string_view key);

cripto::Bytes hex(const json::value& object, std::string_view key);
std::string text(const json::value& object, std::string_view key);
std::uint64_t number(const json::value& object, std::string_view key);

}  // namespace vectors
