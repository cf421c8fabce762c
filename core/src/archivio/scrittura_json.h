// Serialising JSON values straight onto the end of a byte or text buffer.
#pragma once

#include <boost/json/serializer.hpp>
#include <string>
#include <string_view>
#include <type_traits>

namespace archivio {

template <class Uscita>
void accoda(Uscita& out, std::string_view testo) {
    if constexpr (std::is_same_v<Uscita, std::string>) out.append(testo);
    else out.insert(out.end(), testo.begin(), testo.end());
}

template <class Uscita, class V>
void accoda_valore(Uscita& out, const V& v) {
    boost::json::serializer sr;
    sr.reset(&v);
    char buf[1 << 16];
    while (!sr.done()) accoda(out, sr.read(buf));
}

}  // namespace archivio
