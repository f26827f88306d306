#include "instances/mime.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "instances/upload_names.h"
#include "util/strings.h"

namespace veldrin::instances {
namespace {

using namespace std::string_view_literals;

struct ExtensionType {
  std::string_view extension;  // lower case, dot included
  std::string_view type;
};

// Sorted by extension.
constexpr std::array<ExtensionType, 41> kExtensionTypes = {{
    {".7z", "application/x-7z-compressed"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".md", "text/markdown; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".ogg", "audio/ogg"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".svg", "image/svg+xml"},
    {".tar", "application/x-tar"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".tsv", "text/tab-separated-values; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "text/xml; charset=utf-8"},
    {".yaml", "application/yaml"},
    {".yml", "application/yaml"},
    {".zip", "application/zip"},
}};

constexpr bool SortedByExtension() {
  for (size_t i = 1; i < kExtensionTypes.size(); ++i) {
    if (!(kExtensionTypes[i - 1].extension < kExtensionTypes[i].extension)) return false;
  }
  return true;
}
static_assert(SortedByExtension(), "the lookup is a binary search");

enum class Rule {
  kExact,   // the bytes start with the pattern
  kMasked,  // the same, each byte compared under the mask
  kHtml,    // a tag, letters in any case, then a space or ">"
  kMp4,     // an "ftyp" box naming an mp4 brand
};

struct Signature {
  Rule rule;
  std::string_view pattern;
  std::string_view type;
  std::string_view mask = {};  // kMasked: as long as the pattern
  bool skip_whitespace = false;
};

constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";
constexpr std::string_view kBinaryType = "application/octet-stream";

// In the order the rules try them; the first match wins. Literals are split where a letter
// follows a hexadecimal escape, which would otherwise swallow it.
constexpr Signature kSignatures[] = {
    {Rule::kHtml, "<!DOCTYPE HTML", kHtmlType},
    {Rule::kHtml, "<HTML", kHtmlType},
    {Rule::kHtml, "<HEAD", kHtmlType},
    {Rule::kHtml, "<SCRIPT", kHtmlType},
    {Rule::kHtml, "<IFRAME", kHtmlType},
    {Rule::kHtml, "<H1", kHtmlType},
    {Rule::kHtml, "<DIV", kHtmlType},
    {Rule::kHtml, "<FONT", kHtmlType},
    {Rule::kHtml, "<TABLE", kHtmlType},
    {Rule::kHtml, "<A", kHtmlType},
    {Rule::kHtml, "<STYLE", kHtmlType},
    {Rule::kHtml, "<TITLE", kHtmlType},
    {Rule::kHtml, "<B", kHtmlType},
    {Rule::kHtml, "<BODY", kHtmlType},
    {Rule::kHtml, "<BR", kHtmlType},
    {Rule::kHtml, "<P", kHtmlType},
    {Rule::kHtml, "<!--", kHtmlType},
    {Rule::kExact, "<?xml", "text/xml; charset=utf-8", {}, true},
    {Rule::kExact, "%PDF-", "application/pdf"},
    {Rule::kExact, "%!PS-Adobe-", "application/postscript"},
    // Byte-order marks.
    {Rule::kMasked, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be", "\xFF\xFF\x00\x00"sv},
    {Rule::kMasked, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le", "\xFF\xFF\x00\x00"sv},
    {Rule::kMasked, "\xEF\xBB\xBF\x00"sv, kTextType, "\xFF\xFF\xFF\x00"sv},
    // Images.
    {Rule::kExact, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {Rule::kExact, "\x00\x00\x02\x00"sv, "image/x-icon"},
    {Rule::kExact, "BM", "image/bmp"},
    {Rule::kExact, "GIF87a", "image/gif"},
    {Rule::kExact, "GIF89a", "image/gif"},
    {Rule::kMasked,
     "RIFF\x00\x00\x00\x00"
     "WEBPVP"sv,
     "image/webp", "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv},
    {Rule::kExact, "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
    {Rule::kExact, "\xFF\xD8\xFF"sv, "image/jpeg"},
    // Audio and video.
    {Rule::kExact, ".snd", "audio/basic"},
    {Rule::kMasked,
     "FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "audio/aiff", "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv},
    {Rule::kExact, "ID3", "audio/mpeg"},
    {Rule::kExact, "OggS\x00"sv, "application/ogg"},
    {Rule::kExact, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
    {Rule::kMasked,
     "RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "video/avi", "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv},
    {Rule::kMasked,
     "RIFF\x00\x00\x00\x00"
     "WAVE"sv,
     "audio/wave", "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv},
    {Rule::kMp4, "", "video/mp4"},
    {Rule::kExact, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    // Fonts: the embedded-font header has "LP" after 34 bytes of anything.
    {Rule::kMasked,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "LP"sv,
     "application/vnd.ms-fontobject",
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv},
    {Rule::kExact, "\x00\x01\x00\x00"sv, "font/ttf"},
    {Rule::kExact, "OTTO", "font/otf"},
    {Rule::kExact, "ttcf", "font/collection"},
    {Rule::kExact, "wOFF", "font/woff"},
    {Rule::kExact, "wOF2", "font/woff2"},
    // Archives.
    {Rule::kExact, "\x1F\x8B\x08"sv, "application/x-gzip"},
    {Rule::kExact, "PK\x03\x04"sv, "application/zip"},
    {Rule::kExact, "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    {Rule::kExact, "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    {Rule::kExact,
     "\x00"
     "asm"sv,
     "application/wasm"},
};

constexpr bool IsWhitespace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0C' || b == '\r' || b == ' ';
}

constexpr bool IsTagEnd(unsigned char b) { return b == ' ' || b == '>'; }

constexpr bool IsBinary(unsigned char b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

bool MatchesMasked(std::string_view data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const auto m = static_cast<unsigned char>(mask[i]);
    if ((static_cast<unsigned char>(data[i]) & m) != static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

bool MatchesHtml(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    auto b = static_cast<unsigned char>(data[i]);
    if (tag[i] >= 'A' && tag[i] <= 'Z') b &= 0xDF;  // letters in either case
    if (b != static_cast<unsigned char>(tag[i])) return false;
  }
  return IsTagEnd(static_cast<unsigned char>(data[tag.size()]));
}

bool MatchesMp4(std::string_view data) {
  if (data.size() < 12) return false;
  uint32_t box_size = 0;
  for (size_t i = 0; i < 4; ++i) box_size = (box_size << 8) | static_cast<unsigned char>(data[i]);
  if (data.size() < box_size || box_size % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  if (data.substr(8, 3) == "mp4") return true;
  // Bytes 12 to 15 are the major brand's version; the compatible brands follow.
  for (size_t at = 16; at < box_size; at += 4) {
    if (data.substr(at, 3) == "mp4") return true;
  }
  return false;
}

bool Matches(const Signature& sig, std::string_view data, std::string_view from_text) {
  const std::string_view at = sig.skip_whitespace || sig.rule == Rule::kHtml ? from_text : data;
  switch (sig.rule) {
    case Rule::kExact:
      return at.substr(0, sig.pattern.size()) == sig.pattern;
    case Rule::kMasked:
      return MatchesMasked(at, sig.pattern, sig.mask);
    case Rule::kHtml:
      return MatchesHtml(at, sig.pattern);
    case Rule::kMp4:
      return MatchesMp4(at);
  }
  return false;
}

}  // namespace

std::string_view MimeTypeByExtension(std::string_view extension) {
  if (extension.empty()) return {};
  const std::string lower = util::ToLower(extension);
  const auto* it = std::lower_bound(
      kExtensionTypes.begin(), kExtensionTypes.end(), lower,
      [](const ExtensionType& e, const std::string& key) { return e.extension < key; });
  if (it == kExtensionTypes.end() || it->extension != lower) return {};
  return it->type;
}

std::string_view SniffContentType(std::string_view head) {
  const std::string_view data = head.substr(0, kSniffBytes);
  size_t first_text = 0;
  while (first_text < data.size() && IsWhitespace(static_cast<unsigned char>(data[first_text]))) {
    ++first_text;
  }
  const std::string_view from_text = data.substr(first_text);
  for (const Signature& sig : kSignatures) {
    if (Matches(sig, data, from_text)) return sig.type;
  }
  const bool binary = std::any_of(from_text.begin(), from_text.end(),
                                  [](char c) { return IsBinary(static_cast<unsigned char>(c)); });
  return binary ? kBinaryType : kTextType;
}

}  // namespace veldrin::instances
