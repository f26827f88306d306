#pragma once

#include "util/error.h"

namespace veldrin::net {

// The network library (libcurl, and through it the TLS and name libraries it needs) is loaded on
// the first network use, not when the program starts: `version`, help and completion requests
// never pay for it. curl_library.cpp defines the few libcurl functions the adapters call (the
// easy interface, the header lists, the global start) as forwarders through one table, filled
// from the library when the first of them is called; the program is not linked against it.
// Without the library every forwarder fails as libcurl does when it cannot start (no handle,
// CURLE_FAILED_INIT), and this call tells why.

/// The name the library is loaded by.
inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

/// Loads the library once, on the first call from any thread; the error names the library and
/// the loader's reason ("load the network library: load libcurl.so.4: ...").
util::Status LoadCurlLibrary();

}  // namespace veldrin::net
