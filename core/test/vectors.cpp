#include "vectors.h"

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cripto/encoding.h"

namespace vectors {

json::value load(std::string_view file) {
    std::string path = std::string(VECTORS_DIR) + "/" + std::string(file);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream content;
    content << in.rdbuf();
    return json::parse(content.str());
}

const json::array& cases(const json::value& table, std::string_view key) {
    return table.as_object().at(key).as_array();
}

cripto::Bytes hex(const json::value& object, std::string_view key) {
    return cripto::from_hex(object.as_object().at(key).as_string());
}

std::string text(const json::value& object, std::string_view key) {
    return std::string(object.as_object().at(key).as_string());
}

std::uint64_t number(const json::value& object, std::string_view key) {
    return json::value_to<std::uint64_t>(object.as_object().at(key));
}

}  // namespace vectors
