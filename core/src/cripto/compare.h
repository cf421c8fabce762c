#pragma once

#include "cripto/bytes.h"

namespace cripto {

// Equal contents, in time independent of where they differ. Lengths are not secret.
bool constant_time_equal(ByteView a, ByteView b);

}  // namespace cripto
