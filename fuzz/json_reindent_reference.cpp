/*
 * Scans JSON text in one pass to validate it, find the end of its first value or re-indent it. The
 * functions at the end differ in what they hand to Scanner: without a sink it produces no output,
 * with an empty indent it writes compact text, and Run's flag decides whether more text may follow
 * the value. Open containers are kept on an explicit stack instead of the call stack. Output
 * leaves in pieces during the scan, so a sink may have received text before an error is found.
 */
#include "json_reindent_reference.h"

#include <array>
#include <vector>

#include "util/json_writer.h"
#include "util/strings.h"

namespace veldrin::fuzz {

using util::ErrorKind;
using util::EscapeControls;
using util::FailKind;
using util::kMaxJSONDepth;
using util::Result;
using util::Status;
using util::TextSink;

namespace {

// Tested only when a string piece is added, so the buffer can grow past it by that piece and the
// single characters before it.
constexpr size_t kFlushBytes = 1 << 16;

// Bytes that end a plain run inside a string: the quote, the backslash, control characters, the
// characters that are escaped on output, and every byte of a character beyond ASCII (checked to
// be UTF-8; U+2028 and U+2029 are escaped).
constexpr std::array<bool, 256> MakeStringStops() {
  std::array<bool, 256> t{};
  for (int i = 0; i < 0x20; ++i) t[i] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = true;
  for (int i = 0x80; i < 0x100; ++i) t[i] = true;
  return t;
}
constexpr auto kStringStops = MakeStringStops();

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Good for one Run, as the position and stack are not reset. The text, the indent and the sink are
// borrowed and must outlive it.
class Scanner {
 public:
  Scanner(std::string_view in, std::string_view indent, const TextSink* sink)
      : in_(in), indent_(indent), sink_(sink) {}

  // Scans one value; with `whole`, only white space may follow it.
  Result<size_t> Run(bool whole) {
    VELDRIN_TRY(ScanAll());
    if (whole) {
      SkipSpace();
      if (pos_ < in_.size()) return Error("invalid character after top-level value");
    }
    // Not reached on an error, so what is still buffered then is dropped. The offset returned for
    // a first value excludes white space after it: " 12 x" gives 3.
    Flush();
    return pos_;
  }

 private:
  enum class Step { kValue, kKey, kAfterValue };

  // Each step names what may come next, and the scan ends in kAfterValue once no container is
  // open. For {"a":[1]} the steps are kValue, kKey, kValue, kValue, then kAfterValue for the "]",
  // for the "}" and for the end.
  Status ScanAll() {
    Step step = Step::kValue;
    while (true) {
      switch (step) {
        case Step::kValue: {
          SkipSpace();
          if (pos_ >= in_.size()) return Error("unexpected end of JSON input");
          const char c = in_[pos_];
          if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            Put(c);
            SkipSpace();
            // An empty container never enters the stack, so it is written as {} or [] without a
            // line break and does not count towards the depth limit.
            if (pos_ < in_.size() && in_[pos_] == close) {
              ++pos_;
              Put(close);
              step = Step::kAfterValue;
              break;
            }
            if (stack_.size() >= kMaxJSONDepth) return Error("exceeded max depth");
            stack_.push_back(c);
            Newline();
            step = c == '{' ? Step::kKey : Step::kValue;
            break;
          }
          if (auto st = ScanScalar(c); !st) return st;
          step = Step::kAfterValue;
          break;
        }
        case Step::kKey: {
          SkipSpace();
          if (pos_ >= in_.size()) return Error("unexpected end of JSON input");
          if (in_[pos_] != '"') return Error("looking for beginning of object key string");
          if (auto st = ScanString(); !st) return st;
          SkipSpace();
          if (pos_ >= in_.size()) return Error("unexpected end of JSON input");
          if (in_[pos_] != ':') return Error("after object key");
          ++pos_;
          Put(':');
          if (!indent_.empty()) Put(' ');
          step = Step::kValue;
          break;
        }
        case Step::kAfterValue: {
          if (stack_.empty()) return {};
          SkipSpace();
          if (pos_ >= in_.size()) return Error("unexpected end of JSON input");
          const char c = in_[pos_];
          const char open = stack_.back();
          if (c == ',') {
            ++pos_;
            Put(',');
            Newline();
            // The test for an empty container is made only after an opening bracket, so a comma
            // demands another member: [1,] is refused at the "]".
            step = open == '{' ? Step::kKey : Step::kValue;
          } else if (c == (open == '{' ? '}' : ']')) {
            ++pos_;
            // Popped before the line break is written, so the closing bracket is indented one
            // level less than the members.
            stack_.pop_back();
            Newline();
            Put(c);
          } else {
            return Error(open == '{' ? "after object key:value pair" : "after array element");
          }
          break;
        }
      }
    }
  }

  Status ScanScalar(char c) {
    if (c == '"') return ScanString();
    if (c == '-' || IsDigit(c)) return ScanNumber();
    // The first letter picks the literal, and pos_ moves only on a full match, so "trux" is
    // reported at its "t".
    for (std::string_view lit :
         {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (c == lit[0]) {
        if (in_.substr(pos_, lit.size()) != lit) return Error("in literal");
        pos_ += lit.size();
        Put(lit);
        return {};
      }
    }
    return Error("looking for beginning of value");
  }

  Status ScanNumber() {
    const size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    if (pos_ >= in_.size() || !IsDigit(in_[pos_])) return Error("in numeric literal");
    // A leading zero ends the integer part. In 01 the scan stops before the 1, which is then left
    // over as text after the value.
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (pos_ >= in_.size() || !IsDigit(in_[pos_]))
        return Error("after decimal point in numeric literal");
      while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (pos_ >= in_.size() || !IsDigit(in_[pos_])) return Error("in exponent of numeric literal");
      while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    }
    // The digits are copied as written, never converted, so long numbers lose no precision.
    Put(in_.substr(start, pos_ - start));
    return {};
  }

  Status ScanString() {
    ++pos_;  // the opening quote
    Put('"');
    const size_t n = in_.size();
    while (true) {
      const size_t run = pos_;
      while (pos_ < n && !kStringStops[static_cast<unsigned char>(in_[pos_])]) ++pos_;
      Put(in_.substr(run, pos_ - run));
      if (pos_ >= n) return Error("unexpected end of JSON input");
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        Put('"');
        return {};
      }
      if (c < 0x20) return Error("in string literal");
      if (c == '\\') {
        if (pos_ + 1 >= n) return Error("unexpected end of JSON input");
        const char e = in_[pos_ + 1];
        size_t len = 2;
        if (e == 'u') {
          // The length is tested before the digits, so an escape cut off by the end of the text is
          // reported as such even if its digits are wrong.
          if (pos_ + 6 > n) return Error("unexpected end of JSON input");
          for (size_t i = 2; i < 6; ++i) {
            if (!IsHexDigit(in_[pos_ + i])) return Error("in \\u hexadecimal character escape");
          }
          len = 6;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          // pos_ still stands on the backslash, so the error shows that and not the letter after
          // it.
          return Error("in string escape code");
        }
        Put(in_.substr(pos_, len));
        pos_ += len;
        continue;
      }
      if (c >= 0x80) {
        // Invalid UTF-8 is written as U+FFFD, one per byte, as the writer does.
        const size_t len = util::Utf8SequenceLength(in_.substr(pos_));
        if (len == 0) {
          Put("\\ufffd");
          ++pos_;
        } else if (len == 3 && c == 0xE2 && static_cast<unsigned char>(in_[pos_ + 1]) == 0x80 &&
                   (static_cast<unsigned char>(in_[pos_ + 2]) & 0xFE) == 0xA8) {
          // The mask above lets the third byte be A8 or A9: E2 80 A8 is U+2028 and E2 80 A9 is
          // U+2029.
          Put(static_cast<unsigned char>(in_[pos_ + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
          pos_ += 3;
        } else {
          Put(in_.substr(pos_, len));
          pos_ += len;
        }
        continue;
      }
      // "<", ">" or "&", as the writer escapes them.
      Put(c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026");
      ++pos_;
    }
  }

  void SkipSpace() {
    while (pos_ < in_.size() && IsSpace(in_[pos_])) ++pos_;
  }

  void Newline() {
    // The depth is the stack's size at this moment, so callers push or pop first.
    if (indent_.empty() || sink_ == nullptr) return;
    buf_.push_back('\n');
    for (size_t i = 0; i < stack_.size(); ++i) buf_.append(indent_);
  }

  void Put(char c) {
    if (sink_ != nullptr) buf_.push_back(c);
  }
  void Put(std::string_view s) {
    if (sink_ == nullptr) return;
    buf_.append(s);
    if (buf_.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    if (sink_ == nullptr || buf_.empty()) return;
    (*sink_)(buf_);
    // The sink is handed the buffer itself, so it must copy what it wants to keep.
    buf_.clear();
  }

  // Describes the byte at pos_, which callers must leave on the offending one: [1 2] gives
  // "invalid character '2' after array element (offset 3)". At the end of the text, or for a
  // message starting with "unexpected", the message stands alone.
  tl::unexpected<util::Error> Error(std::string_view what) const {
    if (pos_ < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[pos_]);
      if (what.rfind("unexpected", 0) != 0) {
        const std::string shown = c >= 0x20 && c < 0x7F
                                      ? fmt::format("'{}'", static_cast<char>(c))
                                      : EscapeControls(in_.substr(pos_, 1), {.non_ascii = true});
        return FailKind(ErrorKind::kParse, "invalid character {} {} (offset {})", shown, what,
                        pos_);
      }
    }
    return FailKind(ErrorKind::kParse, "{}", what);
  }

  std::string_view in_;
  std::string_view indent_;
  const TextSink* sink_;
  size_t pos_ = 0;
  std::vector<char> stack_;
  std::string buf_;
};

}  // namespace

Status ReferenceValidateJSON(std::string_view text) {
  VELDRIN_TRY(Scanner(text, "", nullptr).Run(true));
  return {};
}

Result<size_t> ReferenceFirstJSONValueEnd(std::string_view text) {
  return Scanner(text, "", nullptr).Run(false);
}

Status ReferenceReformatJSON(std::string_view text, std::string_view indent, const TextSink& sink) {
  VELDRIN_TRY(Scanner(text, indent, &sink).Run(true));
  return {};
}

Result<std::string> ReferenceReformatJSON(std::string_view text, std::string_view indent) {
  std::string out;
  // Only a starting size: indents and added escapes can make the output longer than the text.
  out.reserve(text.size());
  const TextSink sink = [&out](std::string_view piece) { out.append(piece); };
  // On an error the partial output is discarded with out, unlike in the sink form.
  VELDRIN_TRY(ReferenceReformatJSON(text, indent, sink));
  return out;
}

}  // namespace veldrin::fuzz
