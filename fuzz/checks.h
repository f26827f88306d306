#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace veldrin::fuzz {

// Each check feeds one input to one parser of outside input and verifies properties that must
// hold for every input: no crash or undefined behaviour (the sanitizers see to that), and what
// the parser promises about its output. A failed property is an error naming the texts involved.

/// Environment file text: entries are trimmed, carry no line break, and written back quoted they
/// read back the same.
util::Status CheckDotEnv(const uint8_t* data, size_t size);
/// JWT claims: a decoded payload is an object, claims read without fault, and the claims encoded
/// into a new token decode to the same object; a text without exactly two dots is refused.
util::Status CheckJwt(const uint8_t* data, size_t size);
/// URL-safe Base64: any bytes encode and decode back; a decoded text encodes to the same text up
/// to its unused trailing bits.
util::Status CheckBase64Url(const uint8_t* data, size_t size);
/// SemVer: up to three versions, one per line; a parsed version prints and parses back the same,
/// and comparison is reflexive, antisymmetric and transitive.
util::Status CheckSemVer(const uint8_t* data, size_t size);
/// Durations: a parsed duration formats and parses back to the same value, and so does any
/// 64-bit count of nanoseconds (the first eight bytes).
util::Status CheckDuration(const uint8_t* data, size_t size);
/// URLs: a parsed URL prints as a text that parses to the same parts and prints the same again.
util::Status CheckUrl(const uint8_t* data, size_t size);
/// Percent-decoding: escaped texts decode back, in path and in query form.
util::Status CheckUrlDecode(const uint8_t* data, size_t size);
/// JSON re-indenter: validation and re-indenting agree, the indented text compacts to the compact
/// one, and every text the JSON library accepts is accepted and means the same after re-indenting;
/// the writer's output re-indents to itself.
util::Status CheckJsonText(const uint8_t* data, size_t size);
/// JSON re-indenting kernel against the reference re-indenter it replaced: on the input as a
/// document, or on one generated from it (first byte odd), validation, the first value's end and
/// re-indenting in four indents give the same output, or the same error.
util::Status CheckJsonReindent(const uint8_t* data, size_t size);
/// The site selection file: read from a scratch configuration folder, a decoded selection saved
/// in the file's form reads back the same; a bad file is a parse error, never an I/O one.
util::Status CheckSiteSelection(const uint8_t* data, size_t size);
/// RFC 3339 times: a parsed time in the years 0-9999 formats and parses back to its whole second.
util::Status CheckTimeText(const uint8_t* data, size_t size);
/// Agent catalogue: any bytes decode without fault to a usable catalogue or none; a usable one is
/// of version 3 with every agent normalised (model flag, label, effort levels and default), a
/// second normalisation changes nothing, and decoding again gives the same catalogue.
util::Status CheckCatalog(const uint8_t* data, size_t size);

/// Channel frames: a text reads as a frame exactly when it is a JSON object (or null) whose type is
/// text; the payload is the last payload member's raw text, and the frame written back reads the
/// same.
util::Status CheckChannelMessage(const uint8_t* data, size_t size);
/// Channel JSON-RPC payloads: an object (or null) reads, nothing else does; members of the wrong
/// type are dropped, every number is a double, and a request built from the message reads back
/// with the same method, id and params.
util::Status CheckChannelRPC(const uint8_t* data, size_t size);
/// Instance-channel JSON-RPC messages: a decoded message written back decodes to the same
/// message.
util::Status CheckInstanceRPC(const uint8_t* data, size_t size);
/// Terminal output of a remote run: the cut output is empty, or trimmed text without carriage
/// returns ending in one line break.
util::Status CheckExecOutput(const uint8_t* data, size_t size);

using CheckFunction = util::Status (*)(const uint8_t* data, size_t size);

struct NamedCheck {
  std::string_view name;  // the fuzz target and its corpus folder: fuzz/corpus/<name>/
  CheckFunction check;
};

/// Every check, by the name of its fuzz target.
const std::vector<NamedCheck>& AllChecks();

/// For the fuzz targets: prints a failed property and aborts, so the fuzzer keeps the input.
void RequireHolds(const util::Status& status);

}  // namespace veldrin::fuzz

/// Defines the libFuzzer entry point of one check.
#define VELDRIN_FUZZ_TARGET(check_function)                                     \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
    ::veldrin::fuzz::RequireHolds(::veldrin::fuzz::check_function(data, size)); \
    return 0;                                                                   \
  }
