#include "shell/printer.h"

#include <charconv>
#include <cstdlib>
#include <iostream>

#include "platform/terminal.h"
#include "util/json_writer.h"
#include "util/strings.h"
#include "util/tab_writer.h"

namespace veldrin::shell {
namespace {

constexpr std::string_view kIndent = "  ";
constexpr size_t kDefaultPipeBytes = size_t{64} * 1024;
constexpr size_t kLargePipeBytes = size_t{1024} * 1024;

void EncodingError(std::ostream& err, const util::Error& e) {
  err << "veldrin: cannot encode the result: " << e.Text() << "\n";
}

template <typename Json>
void PrintJSONIndented(std::ostream& out, std::ostream& err, const Json& value) {
  auto text = util::EncodeJSON(value, kIndent);
  if (!text) {
    EncodingError(err, text.error());
    return;
  }
  out << *text << "\n";
}

// Writes the raw value re-encoded; false when the text is not one JSON value.
// A broken text prints nothing rather than half of itself, so a text not known to be valid is
// checked before the first byte goes out.
bool ReformatRaw(std::ostream& out, std::ostream& err, const util::RawJSON& raw,
                 std::string_view indent) {
  // A reply with no body at all stands for no value.
  const std::string_view text = raw.text.empty() ? std::string_view("null") : raw.text;
  if (!raw.checked) {
    if (auto st = util::ValidateJSON(text); !st) {
      if (!indent.empty()) EncodingError(err, st.error());
      return false;
    }
  }
  const auto st = util::ReformatJSON(
      text, indent,
      [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      },
      raw.resume_points);
  // Only a value marked checked that was not can fail here, after part of it may have gone out.
  if (!st) {
    EncodingError(err, st.error());
    return false;
  }
  return true;
}

void PrintJSONIndented(std::ostream& out, std::ostream& err, const util::RawJSON& raw) {
  if (ReformatRaw(out, err, raw, kIndent)) out << "\n";
}

template <typename Json>
void PrintCompactLine(std::ostream& out, const Json& value) {
  // A value that cannot be encoded leaves an empty line.
  out << util::EncodeJSON(value).value_or("") << "\n";
}

void PrintJSONLines(std::ostream& out, const nlohmann::json& value) {
  if (value.is_array()) {
    for (const auto& element : value) PrintCompactLine(out, element);
    return;
  }
  PrintCompactLine(out, value);
}

void PrintJSONLines(std::ostream& out, std::ostream& err, const util::RawJSON& raw) {
  // A broken text leaves an empty line.
  (void)ReformatRaw(out, err, raw, "");
  out << "\n";
}

void PrintTable(std::ostream& out, std::ostream& err, const nlohmann::json& value) {
  if (!value.is_object()) {
    PrintJSONIndented(out, err, value);
    return;
  }
  util::TabWriter tw(out, 0, 2, ' ');
  for (auto it = value.begin(); it != value.end(); ++it) {
    tw.Write(util::ToUpper(it.key()) + "\t" + DefaultText(it.value()) + "\n");
  }
  tw.Flush();
}

std::string FormatNumber(double d) {
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<size_t>(sci.ptr - buf));
  const size_t e = s.find('e');
  const int exp = e == std::string_view::npos ? 0 : std::atoi(std::string(s.substr(e + 1)).c_str());
  if (exp < -4 || exp >= 6) return std::string(s);
  auto fixed = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

}  // namespace

std::string DefaultText(const nlohmann::json& value) {
  using nlohmann::json;
  switch (value.type()) {
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::null:
    case json::value_t::discarded:
      return "<nil>";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return FormatNumber(value.get<double>());
    case json::value_t::array: {
      std::vector<std::string> parts;
      for (const auto& e : value) parts.push_back(DefaultText(e));
      return "[" + util::Join(parts, " ") + "]";
    }
    case json::value_t::object: {
      std::vector<std::string> parts;
      for (auto it = value.begin(); it != value.end(); ++it) {
        parts.push_back(it.key() + ":" + DefaultText(it.value()));
      }
      return "map[" + util::Join(parts, " ") + "]";
    }
    case json::value_t::binary:
      return "[]";
  }
  return "";
}

void PrintResultTo(std::ostream& out, std::ostream& err, std::string_view mode,
                   const nlohmann::json& value) {
  if (mode == "jsonl") {
    PrintJSONLines(out, value);
  } else if (mode == "table") {
    PrintTable(out, err, value);
  } else {
    PrintJSONIndented(out, err, value);
  }
}

void PrintResultTo(std::ostream& out, std::ostream& err, std::string_view mode,
                   const nlohmann::ordered_json& value) {
  if (mode == "jsonl") {
    PrintCompactLine(out, value);
  } else {
    PrintJSONIndented(out, err, value);
  }
}

void PrintResultTo(std::ostream& out, std::ostream& err, std::string_view mode,
                   const util::RawJSON& value) {
  // A reply larger than a pipe's default buffer (64 KiB) is written in fewer, larger pieces.
  if (&out == &std::cout && value.text.size() > kDefaultPipeBytes) {
    platform::GrowStdoutPipe(kLargePipeBytes);
  }
  if (mode == "jsonl") {
    PrintJSONLines(out, err, value);
  } else {
    PrintJSONIndented(out, err, value);
  }
}

}  // namespace veldrin::shell
