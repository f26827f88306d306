/*
 * Turns an nlohmann JSON value into text held in one string. Both encoders run the same template,
 * which walks arrays and objects with an explicit stack and hands scalars and empty containers to
 * a leaf writer. Strings and keys share one quoting routine, and floating-point numbers go through
 * the public number formatter. Key order is simply the iteration order of the container type. A
 * failure travels back as a status, and the partly built text is dropped.
 */
#include "util/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "util/strings.h"

namespace veldrin::util {
namespace {

// Takes a code of at most 16 bits, high byte first: '<' (0x3C) is passed on as the bytes 00 and
// 3C.
void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  AppendHex(out, static_cast<unsigned char>(code >> 8));
  AppendHex(out, static_cast<unsigned char>(code & 0xFF));
}

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t n = Utf8SequenceLength(s.substr(i));
      if (n == 0) {
        // Only one byte is skipped, so the byte after a bad one is examined afresh and a valid
        // character there survives.
        out += "\\ufffd";
        ++i;
        continue;
      }
      // U+2028 is E2 80 A8 and U+2029 is E2 80 A9; the mask 0xFE drops the bit in which they
      // differ. The length of 3, tested first, keeps the two reads ahead within the string.
      if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
        AppendUnicodeEscape(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      } else {
        out.append(s.substr(i, n));
      }
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '<':
      case '>':
      case '&':
        AppendUnicodeEscape(out, c);
        break;
      default:
        if (c < 0x20) {
          AppendUnicodeEscape(out, c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void AppendNewline(std::string& out, std::string_view indent, size_t depth) {
  out.push_back('\n');
  for (size_t i = 0; i < depth; ++i) out.append(indent);
}

// Writes a value that holds no other: a scalar, or an empty array or object.
template <typename Json>
Status AppendLeaf(std::string& out, const Json& v) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::null:
    case value_t::discarded:
      out += "null";
      return {};
    case value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return {};
    case value_t::number_integer:
      out += std::to_string(v.template get<int64_t>());
      return {};
    case value_t::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      return {};
    case value_t::number_float: {
      const double d = v.template get<double>();
      // std::to_chars would write "inf" or "nan" here, which is not JSON.
      if (!std::isfinite(d)) {
        return Failf("json: unsupported value: {}",
                     std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf"));
      }
      out += FormatJSONNumber(d);
      return {};
    }
    case value_t::string:
      AppendQuoted(out, v.template get_ref<const std::string&>());
      return {};
    case value_t::binary:
      return Failf("json: unsupported type: binary");
    case value_t::array:
      out += "[]";
      return {};
    case value_t::object:
      out += "{}";
      return {};
  }
  return {};
}

// A loop over the open arrays and objects rather than recursion, so that a value nested without
// end (a reply can be) meets the depth limit instead of exhausting the stack.
template <typename Json>
Status AppendValue(std::string& out, const Json& root, std::string_view indent) {
  // A container being written and its first element not yet written. It points into the caller's
  // value, which must stay unchanged during the walk.
  struct Open {
    const Json* container;
    typename Json::const_iterator next;
  };
  std::vector<Open> open;
  const Json* v = &root;
  while (v != nullptr) {
    // Empty containers count as leaves: they come out as "[]" or "{}" without a line break and use
    // up no depth.
    if (v->is_structured() && !v->empty()) {
      if (open.size() >= kMaxJSONDepth) return Failf("json: exceeded max depth");
      out.push_back(v->is_object() ? '{' : '[');
      open.push_back({v, v->cbegin()});
    } else if (auto st = AppendLeaf(out, *v); !st) {
      return st;
    }
    // On to the next element, closing each container that has none left.
    v = nullptr;
    while (v == nullptr && !open.empty()) {
      Open& top = open.back();
      if (top.next == top.container->cend()) {
        // The container is still on the stack here, so one level less puts its bracket in line
        // with the line that opened it.
        if (!indent.empty()) AppendNewline(out, indent, open.size() - 1);
        out.push_back(top.container->is_object() ? '}' : ']');
        open.pop_back();
        continue;
      }
      if (top.next != top.container->cbegin()) out.push_back(',');
      if (!indent.empty()) AppendNewline(out, indent, open.size());
      if (top.container->is_object()) {
        AppendQuoted(out, top.next.key());
        out.push_back(':');
        if (!indent.empty()) out.push_back(' ');
      }
      v = &top.next.value();
      // Advanced before the element is written, so that the walk resumes at its sibling once a
      // nested container closes. `v` points to the element itself and is unaffected.
      ++top.next;
    }
  }
  return {};
}

}  // namespace

std::string FormatJSONNumber(double value) {
  char buf[64];
  const double abs = std::fabs(value);
  // Zero is kept out of the exponent form, which its size below 1e-6 would otherwise select.
  const bool exp_form = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof(buf), value,
                           exp_form ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (exp_form) {
    // "1e-07" reads "1e-7" in the platform's writer.
    const size_t n = out.size();
    // In "1e-07" the zero is second from the end and goes; "1e-10" has a 1 there and stays.
    // Positive exponents start at 21, so they have no leading zero.
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
      out.erase(n - 2, 1);
    }
  }
  return out;
}

Result<std::string> EncodeJSON(const nlohmann::json& value, std::string_view indent) {
  std::string out;
  VELDRIN_TRY(AppendValue(out, value, indent));
  return out;
}

Result<std::string> EncodeJSON(const nlohmann::ordered_json& value, std::string_view indent) {
  std::string out;
  VELDRIN_TRY(AppendValue(out, value, indent));
  return out;
}

}  // namespace veldrin::util
