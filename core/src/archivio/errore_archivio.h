#pragma once

#include <stdexcept>

namespace archivio {

// A load failure: the text is what construction (or a reload) fails with.
class ErroreArchivio : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace archivio
