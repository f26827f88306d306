#pragma once

#include <cstddef>
#include <cstdint>

#include "util/error.h"

namespace veldrin::fuzz {

/// Agent catalogue: any bytes decode without fault to a usable catalogue or none; a usable one is
/// of version 3 with every agent normalised (model flag, label, effort levels and default), a
/// second normalisation changes nothing, and decoding again gives the same catalogue.
util::Status CheckCatalog(const uint8_t* data, size_t size);

}  // namespace veldrin::fuzz
