#include <algorithm>
#include <string>
#include <vector>

#include "check_text.h"
#include "checks.h"
#include "json_reindent_reference.h"
#include "util/json_reindenter.h"

namespace veldrin::fuzz {

using util::Failf;
using util::Status;

namespace {

// Builds a JSON document from the input bytes read as a small program, so that the fuzzer
// reaches what mutation of text seldom does: deep nesting, strings long enough to cross the
// output's flush and direct-copy sizes, and every kind of string byte. An opcode may also drop a
// raw byte in, so that broken documents are compared as well.
class Generator {
 public:
  explicit Generator(std::string_view program) : p_(program) {}

  std::string Run() {
    while (i_ < p_.size() && out_.size() < kMaxBytes) Step(Next());
    while (!open_.empty()) Close();
    return out_;
  }

 private:
  static constexpr size_t kMaxBytes = size_t{1} << 19;

  unsigned char Next() { return i_ < p_.size() ? static_cast<unsigned char>(p_[i_++]) : 0; }

  // Separates a new value from the one before it, and gives it a key inside an object.
  void BeforeValue() {
    if (open_.empty()) {
      if (started_) out_ += ' ';
      started_ = true;
      return;
    }
    if (count_.back()++ > 0) out_ += ',';
    if (open_.back() == '{') {
      out_ += "\"k";
      out_ += std::to_string(count_.back());
      out_ += "\":";
    }
  }

  void Close() {
    out_ += open_.back() == '{' ? '}' : ']';
    open_.pop_back();
    count_.pop_back();
  }

  void Step(unsigned char op) {
    switch (op % 9) {
      case 0:
      case 1:
        BeforeValue();
        open_.push_back(op % 9 == 0 ? '{' : '[');
        count_.push_back(0);
        out_ += open_.back();
        break;
      case 2:
        if (!open_.empty()) Close();
        break;
      case 3: {  // a string of the next bytes, whatever they are
        BeforeValue();
        const size_t len = Next() % 32;
        out_ += '"';
        for (size_t k = 0; k < len && i_ < p_.size(); ++k) out_ += p_[i_++];
        out_ += '"';
        break;
      }
      case 4: {  // a long string of one repeated run
        BeforeValue();
        const std::string run = std::string(1 + Next() % 20, static_cast<char>('a' + Next() % 26));
        const size_t times = size_t{Next()} * 64;
        out_ += '"';
        for (size_t k = 0; k < times && out_.size() < kMaxBytes; ++k) out_ += run;
        out_ += '"';
        break;
      }
      case 5: {  // a number
        BeforeValue();
        static constexpr std::string_view kNumbers[] = {
            "0", "-1", "12.5e-3", "1E+9", "-0.0", "123456789012345678901234567890"};
        out_ += kNumbers[Next() % 6];
        break;
      }
      case 6: {
        BeforeValue();
        static constexpr std::string_view kLiterals[] = {"true", "false", "null", "\"<>&\""};
        out_ += kLiterals[Next() % 4];
        break;
      }
      case 7: {  // nesting near the depth limit
        const size_t levels = size_t{Next()} * 40;
        for (size_t k = 0; k < levels; ++k) Step(1);
        break;
      }
      case 8:  // a raw byte, breaking the document or only its white space
        out_ += static_cast<char>(Next());
        break;
    }
  }

  std::string_view p_;
  size_t i_ = 0;
  std::string out_;
  std::vector<char> open_;
  std::vector<size_t> count_;
  bool started_ = false;
};

constexpr size_t kIndentedOpens = 2000;

template <typename T>
Status SameResult(std::string_view what, std::string_view text, const util::Result<T>& kernel,
                  const util::Result<T>& reference) {
  if (kernel.has_value() != reference.has_value()) {
    return Failf("json_reindent: {} of {}: the kernel {}, the reference {}", what, Shown(text),
                 kernel ? "accepts" : "refuses (" + kernel.error().Text() + ")",
                 reference ? "accepts" : "refuses (" + reference.error().Text() + ")");
  }
  if (!kernel) {
    if (kernel.error().Text() != reference.error().Text()) {
      return Failf("json_reindent: {} of {}: error {}, the reference's {}", what, Shown(text),
                   kernel.error().Text(), reference.error().Text());
    }
    return {};
  }
  if constexpr (!std::is_void_v<T>) {
    if (*kernel != *reference) {
      return Failf("json_reindent: {} of {} differs from the reference's", what, Shown(text));
    }
  }
  return {};
}

// The check made while the text arrives, in pieces whose sizes the text's own bytes choose, gives
// what the check of the whole text gives; its resume points, closer together than in use so that
// a small text has several, cut the text for the re-indenting in pieces below.
util::JSONCheck CheckOnArrival(std::string_view text) {
  std::string buffer;
  buffer.reserve(text.size());
  util::JSONArrivalCheck check(buffer.data(), text.size(), 1 + text.size() % 29);
  for (size_t at = 0; at < text.size();) {
    const size_t piece = 1 + static_cast<unsigned char>(text[at]) % 37;
    buffer.append(text.substr(at, piece));
    at = buffer.size();
    check.Arrived(at);
  }
  return check.Finish(buffer.size());
}

util::Result<std::string> ReformatInPieces(std::string_view text, std::string_view indent,
                                           const std::vector<util::JSONResumePoint>& points) {
  std::string out;
  VELDRIN_TRY(util::ReformatJSON(
      text, indent, [&out](std::string_view piece) { out.append(piece); }, points, 3));
  return out;
}

Status SameAsReference(std::string_view text) {
  VELDRIN_TRY(
      SameResult("validation", text, util::ValidateJSON(text), ReferenceValidateJSON(text)));
  const util::JSONCheck arrival = CheckOnArrival(text);
  VELDRIN_TRY(
      SameResult("validation on arrival", text, arrival.status, ReferenceValidateJSON(text)));
  VELDRIN_TRY(SameResult("the first value's end", text, util::FirstJSONValueEnd(text),
                         ReferenceFirstJSONValueEnd(text)));
  // The indented form of a deep document grows with the square of its depth: such documents
  // (the depth limit is reached only with thousands of levels) are compared compact only.
  const size_t opens = static_cast<size_t>(std::count(text.begin(), text.end(), '[') +
                                           std::count(text.begin(), text.end(), '{'));
  const bool deep = opens > kIndentedOpens;
  for (std::string_view indent : {"", "  ", "\t", "    "}) {
    if (deep && !indent.empty()) break;
    const auto reference = ReferenceReformatJSON(text, indent);
    VELDRIN_TRY(SameResult(fmt::format("re-indenting with {:?}", indent), text,
                           util::ReformatJSON(text, indent), reference));
    if (!arrival.resume_points.empty()) {
      VELDRIN_TRY(SameResult(fmt::format("re-indenting in pieces with {:?}", indent), text,
                             ReformatInPieces(text, indent, arrival.resume_points), reference));
    }
  }
  return {};
}

}  // namespace

Status CheckJsonReindent(const uint8_t* data, size_t size) {
  const std::string_view input = AsText(data, size);
  // The first byte chooses: the input itself as the document, or the program of a generated one.
  if (input.empty()) return SameAsReference(input);
  if ((static_cast<unsigned char>(input[0]) & 1) == 0) return SameAsReference(input.substr(1));
  return SameAsReference(Generator(input.substr(1)).Run());
}

}  // namespace veldrin::fuzz
