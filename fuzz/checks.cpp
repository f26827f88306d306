#include "checks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "catalog_check.h"
#include "client/dotenv.h"
#include "client/site_selection.h"
#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "provision/semver.h"
#include "util/base64url.h"
#include "util/duration.h"
#include "util/json_text.h"
#include "util/jwt.h"
#include "util/strings.h"
#include "util/time_text.h"
#include "util/url.h"
#include "util/url_decode.h"

namespace veldrin::fuzz {
namespace {

using util::Failf;
using util::Status;

std::string_view AsText(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

// A text as it can be read in a failure line: printable ASCII kept, other bytes as \xNN, and a
// long text cut.
std::string Shown(std::string_view text) {
  constexpr size_t kMaxShown = 300;
  return "\"" +
         util::EscapeControls(text.substr(0, kMaxShown), {.quotes = true, .non_ascii = true}) +
         (text.size() > kMaxShown ? "\"..." : "\"");
}

// The reader stops at a line longer than this with its line end; re-written lines near it are
// not compared.
constexpr size_t kDotEnvLineLimit = size_t{64} * 1024;

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries DotEnvEntries(std::string_view text) {
  Entries entries;
  client::ParseDotEnvText(text, [&](const std::string& key, const std::string& value) {
    entries.emplace_back(key, value);
  });
  return entries;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

Status CheckDotEnv(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const Entries entries = DotEnvEntries(text);
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (entries.size() > lines) {
    return Failf("dotenv: {} entries from {} lines", entries.size(), lines);
  }
  std::string rewritten;
  bool comparable = true;
  for (const auto& [key, value] : entries) {
    if (key.find_first_of("\n=") != std::string::npos || util::TrimSpace(key) != key ||
        value.find('\n') != std::string::npos) {
      return Failf("dotenv: entry {}={} is not one trimmed line", Shown(key), Shown(value));
    }
    if (!value.empty() && (IsQuote(value.front()) || IsQuote(value.back()))) {
      return Failf("dotenv: value {} keeps a quote at an end", Shown(value));
    }
    const std::string line = fmt::format("{}=\"{}\"\n", key, value);
    comparable = comparable && line.size() <= kDotEnvLineLimit;
    rewritten += line;
  }
  if (comparable && DotEnvEntries(rewritten) != entries) {
    return Failf("dotenv: the entries written back as {} read differently", Shown(rewritten));
  }
  return {};
}

Status CheckJwt(const uint8_t* data, size_t size) {
  const std::string_view token = AsText(data, size);
  const auto claims = util::DecodeJWTClaims(token);
  if (std::count(token.begin(), token.end(), '.') != 2) {
    if (claims) return Failf("jwt: {} decoded without exactly two dots", Shown(token));
    return {};
  }
  if (!claims) return {};
  if (!claims->is_object()) return Failf("jwt: claims of {} are no object", Shown(token));
  for (const auto& [name, value] : claims->items()) {
    (void)value;
    (void)util::NumericClaim(claims, name);
    (void)util::TextClaim(claims, name);
  }
  (void)util::NumericClaim(claims, "exp");
  (void)util::TextClaim(claims, "sub");
  // The project's writer, which stops at a depth limit where the library's would recurse on.
  const auto payload = util::EncodeJSON(*claims);
  if (!payload) return {};
  const std::string again = "e30." + util::Base64UrlEncode(*payload) + ".sig";
  const auto reread = util::DecodeJWTClaims(again);
  if (!reread) return Failf("jwt: re-encoded claims {} were refused", Shown(*payload));
  const auto reread_payload = util::EncodeJSON(*reread);
  if (!reread_payload || *reread_payload != *payload) {
    return Failf("jwt: claims {} read back as {}", Shown(*payload),
                 Shown(reread_payload.value_or("")));
  }
  return {};
}

Status CheckBase64Url(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const std::string encoded = util::Base64UrlEncode(text);
  if (util::Base64UrlDecode(encoded) != std::optional<std::string>(text)) {
    return Failf("base64url: {} does not decode back", Shown(encoded));
  }
  const auto decoded = util::Base64UrlDecode(text);
  if (!decoded) return {};
  std::string letters(text);
  std::erase_if(letters, [](char c) { return c == '\r' || c == '\n'; });
  const std::string again = util::Base64UrlEncode(*decoded);
  // Only the last character may differ: its unused bits are read as zero.
  const bool same =
      again.size() == letters.size() &&
      (letters.empty() || again.compare(0, again.size() - 1, letters, 0, letters.size() - 1) == 0);
  if (!same) return Failf("base64url: {} re-encodes as {}", Shown(text), Shown(again));
  return {};
}

namespace {

std::string PrintSemVer(const provision::SemVer& v) {
  std::string out = fmt::format("{}.{}.{}", v.Major, v.Minor, v.Patch);
  if (!v.Prerelease.empty()) out += "-" + util::Join(v.Prerelease, ".");
  return out;
}

bool SameSemVer(const provision::SemVer& a, const provision::SemVer& b) {
  return a.Major == b.Major && a.Minor == b.Minor && a.Patch == b.Patch &&
         a.Prerelease == b.Prerelease;
}

}  // namespace

Status CheckSemVer(const uint8_t* data, size_t size) {
  std::vector<std::string> texts = util::Split(AsText(data, size), '\n');
  const std::string first = texts.empty() ? std::string() : texts.front();
  texts.resize(3, first);
  for (const std::string& text : texts) {
    const auto parsed = provision::ParseSemVer(text);
    const auto self = provision::CompareSemVer(text, text);
    if (self.ok != (parsed != nullptr) || self.result != 0) {
      return Failf("semver: {} compared with itself gives {} (ok {})", Shown(text), self.result,
                   self.ok);
    }
    if (!parsed) continue;
    const std::string printed = PrintSemVer(*parsed);
    const auto reparsed = provision::ParseSemVer(printed);
    if (!reparsed || !SameSemVer(*parsed, *reparsed)) {
      return Failf("semver: {} prints as {}, which reads differently", Shown(text), Shown(printed));
    }
  }
  auto order = [&](size_t i, size_t j) { return provision::CompareSemVer(texts[i], texts[j]); };
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) {
      const auto ij = order(i, j);
      const auto ji = order(j, i);
      if (ij.ok != ji.ok || ij.result != -ji.result) {
        return Failf("semver: {} against {} gives {}, the other way {}", Shown(texts[i]),
                     Shown(texts[j]), ij.result, ji.result);
      }
    }
  }
  if (!order(0, 1).ok || !order(1, 2).ok) return {};
  const int ab = order(0, 1).result;
  const int bc = order(1, 2).result;
  const int ac = order(0, 2).result;
  // a <= b <= c gives a <= c, strictly below when either step is; equal steps give equality.
  const bool broken = (ab <= 0 && bc <= 0 && (ac > 0 || (ac == 0 && (ab < 0 || bc < 0)))) ||
                      (ab >= 0 && bc >= 0 && (ac < 0 || (ac == 0 && (ab > 0 || bc > 0))));
  if (broken) {
    return Failf("semver: order of {}, {}, {} is not transitive ({}, {}, {})", Shown(texts[0]),
                 Shown(texts[1]), Shown(texts[2]), ab, bc, ac);
  }
  return {};
}

namespace {

Status DurationRoundTrip(util::Duration d) {
  const std::string text = util::FormatDuration(d);
  const auto again = util::ParseDuration(text);
  if (!again) {
    return Failf("duration: {}ns formats as {}, which does not parse: {}", d.count(), Shown(text),
                 again.error().Text());
  }
  if (*again != d) {
    return Failf("duration: {}ns formats as {}, which parses as {}ns", d.count(), Shown(text),
                 again->count());
  }
  return {};
}

}  // namespace

Status CheckDuration(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  if (const auto parsed = util::ParseDuration(text)) {
    if (auto st = DurationRoundTrip(*parsed); !st) {
      return Failf("{} (read from {})", st.error().Text(), Shown(text));
    }
  }
  if (size >= sizeof(int64_t)) {
    int64_t count = 0;
    std::memcpy(&count, data, sizeof count);
    return DurationRoundTrip(util::Duration(count));
  }
  return {};
}

namespace {

bool SameUrl(const util::Url& a, const util::Url& b) {
  auto parts = [](const util::Url& u) {
    return std::tie(u.scheme, u.user_info, u.has_user_info, u.host, u.port, u.has_authority,
                    u.opaque, u.path, u.query, u.force_query, u.fragment, u.has_fragment);
  };
  return parts(a) == parts(b);
}

}  // namespace

Status CheckUrl(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto url = util::ParseUrl(text);
  if (!url) return {};
  (void)url->HostPort();
  const std::string printed = url->String();
  const auto again = util::ParseUrl(printed);
  if (!again) {
    return Failf("url: {} prints as {}, which does not parse: {}", Shown(text), Shown(printed),
                 again.error().Text());
  }
  if (!SameUrl(*url, *again) || again->String() != printed) {
    return Failf("url: {} prints as {}, which reads as other parts ({})", Shown(text),
                 Shown(printed), Shown(again->String()));
  }
  return {};
}

Status CheckUrlDecode(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const std::optional<std::string> raw(text);
  if (util::PercentDecode(util::PathEscape(text)) != raw) {
    return Failf("url decode: path escape of {} does not decode back", Shown(text));
  }
  if (util::PercentDecode(util::QueryEscape(text), /*plus_as_space=*/true) != raw) {
    return Failf("url decode: query escape of {} does not decode back", Shown(text));
  }
  for (const bool plus : {false, true}) {
    const auto decoded = util::PercentDecode(text, plus);
    if (!decoded) continue;
    if (decoded->size() > text.size()) {
      return Failf("url decode: {} grew when decoded", Shown(text));
    }
    if (util::PercentDecode(util::PathEscape(*decoded)) != decoded) {
      return Failf("url decode: {} decoded, escaped and decoded again differs", Shown(text));
    }
  }
  return {};
}

namespace {

// Comparing two values recurses in the JSON library, so only texts this short (and so this
// shallow) are compared by meaning; they also stay within the scanner's depth limit.
constexpr size_t kJsonComparableBytes = 10000;

Status SameReformat(std::string_view what, std::string_view text, const std::string& compact) {
  const auto again = util::ReformatJSON(text, "");
  if (!again) {
    return Failf("json: {} {} does not re-indent: {}", what, Shown(text), again.error().Text());
  }
  if (*again != compact) {
    return Failf("json: {} {} compacts to {}, not {}", what, Shown(text), Shown(*again),
                 Shown(compact));
  }
  return {};
}

// The writer's output is already in the compact form, and its indented form compacts to it.
Status CheckWriter(const nlohmann::json& value, std::string_view source, bool comparable) {
  const auto written = util::EncodeJSON(value);
  if (!written) {
    // A parsed value has no infinite number, so only its depth can stop the writer.
    if (written.error().Text() == "json: exceeded max depth") return {};
    return Failf("json: {} cannot be written: {}", Shown(source), written.error().Text());
  }
  if (auto st = SameReformat("written", *written, *written); !st) return st;
  const auto indented = util::EncodeJSON(value, "\t");
  if (!indented) return Failf("json: indented writing of {} failed", Shown(source));
  if (auto st = SameReformat("written indented", *indented, *written); !st) return st;
  if (comparable && nlohmann::json::parse(*written, nullptr, false) != value) {
    return Failf("json: {} is written as {}, which means something else", Shown(source),
                 Shown(*written));
  }
  return {};
}

}  // namespace

Status CheckJsonText(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto compact = util::ReformatJSON(text, "");
  const auto valid = util::ValidateJSON(text);
  if (compact.has_value() != valid.has_value()) {
    return Failf("json: validation ({}) and re-indenting ({}) disagree on {}", valid.has_value(),
                 compact.has_value(), Shown(text));
  }
  if (compact) {
    const auto end = util::FirstJSONValueEnd(text);
    if (!end || *end > text.size() || !util::TrimSpace(text.substr(*end)).empty()) {
      return Failf("json: the first value of {} ends at the wrong place", Shown(text));
    }
    const auto indented = util::ReformatJSON(text, "  ");
    if (!indented) return Failf("json: {} compacts but does not indent", Shown(text));
    if (auto st = SameReformat("indented", *indented, *compact); !st) return st;
    if (auto st = SameReformat("compact", *compact, *compact); !st) return st;
  }
  // The JSON library skips a byte-order mark and ends its input at a NUL byte; neither is JSON.
  const bool bom = text.substr(0, 3) == "\xEF\xBB\xBF";
  const bool nul = text.find('\0') != std::string_view::npos;
  if (bom || nul || !nlohmann::json::accept(text)) return {};
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  const bool comparable = text.size() <= kJsonComparableBytes;
  if (comparable) {
    if (!compact) {
      return Failf("json: {} is refused: {}", Shown(text), compact.error().Text());
    }
    if (nlohmann::json::parse(*compact, nullptr, false) != value) {
      return Failf("json: {} compacts to {}, which means something else", Shown(text),
                   Shown(*compact));
    }
  }
  return CheckWriter(value, text, comparable);
}

namespace {

// A configuration folder of the check's own, removed when the process ends.
class ScratchConfigDir {
 public:
  ScratchConfigDir() {
    const std::string dir = platform::TempDir() + "/veldrin-fuzz-" + platform::TempNamePart();
    if (platform::MakeDirs(dir, 0700)) path_ = dir;
  }
  ~ScratchConfigDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchConfigDir(const ScratchConfigDir&) = delete;
  ScratchConfigDir& operator=(const ScratchConfigDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points VELDRIN_CONFIG_DIR at a folder for one check and puts the old value back.
class ConfigDirOverride {
 public:
  explicit ConfigDirOverride(const std::string& dir)
      : old_(platform::LookupEnv("VELDRIN_CONFIG_DIR")) {
    platform::SetEnv("VELDRIN_CONFIG_DIR", dir);
  }
  ~ConfigDirOverride() {
    if (old_) {
      platform::SetEnv("VELDRIN_CONFIG_DIR", *old_);
    } else {
      platform::UnsetEnv("VELDRIN_CONFIG_DIR");
    }
  }
  ConfigDirOverride(const ConfigDirOverride&) = delete;
  ConfigDirOverride& operator=(const ConfigDirOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

bool WriteWhole(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

util::Result<client::SiteSelection> LoadFrom(std::string_view text) {
  if (!WriteWhole(client::SiteSelectionPath(), text)) return Failf("write scratch site.json");
  auto loaded = client::LoadSiteSelection();
  if (!loaded) return util::Fail(loaded.error());
  if (!loaded->has_value()) return Failf("site selection: the written file was not found");
  return **loaded;
}

}  // namespace

Status CheckSiteSelection(const uint8_t* data, size_t size) {
  static const ScratchConfigDir scratch;
  if (scratch.path().empty()) return Failf("site selection: no scratch folder");
  const ConfigDirOverride config_dir(scratch.path());
  const std::string_view text = AsText(data, size);
  const auto loaded = LoadFrom(text);
  if (!loaded) {
    if (!loaded.error().Is(util::ErrorKind::kParse)) {
      return Failf("site selection: {} failed other than as a parse error: {}", Shown(text),
                   loaded.error().Text());
    }
    return {};
  }
  const std::string encoded = client::EncodeSiteSelection(*loaded);
  if (auto st = util::ValidateJSON(encoded); !st) {
    return Failf("site selection: encoded as {}, which is no JSON", Shown(encoded));
  }
  const auto reread = LoadFrom(encoded);
  if (!reread) {
    return Failf("site selection: saved as {}, which does not read: {}", Shown(encoded),
                 reread.error().Text());
  }
  auto fields = [](const client::SiteSelection& s) {
    return std::tie(s.site, s.selected_at, s.selected_by, s.cli_version);
  };
  if (fields(*reread) != fields(*loaded)) {
    return Failf("site selection: {} saved as {} reads back differently", Shown(text),
                 Shown(encoded));
  }
  return {};
}

Status CheckTimeText(const uint8_t* data, size_t size) {
  const std::string_view text = AsText(data, size);
  const auto parsed = util::ParseRFC3339(text);
  if (!parsed) return {};
  const auto second = std::chrono::floor<std::chrono::seconds>(*parsed);
  const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(second));
  (void)util::FormatCompactStamp(*parsed);
  // Only four-digit years have a text of this form.
  if (day.year() < std::chrono::year(0) || day.year() > std::chrono::year(9999)) return {};
  const std::string printed = util::FormatRFC3339(*parsed);
  const auto again = util::ParseRFC3339(printed);
  if (!again || *again != second) {
    return Failf("time: {} prints as {}, which reads as another time", Shown(text), Shown(printed));
  }
  return {};
}

const std::vector<NamedCheck>& AllChecks() {
  static const std::vector<NamedCheck> checks = {
      {"dotenv", CheckDotEnv},
      {"jwt", CheckJwt},
      {"base64url", CheckBase64Url},
      {"semver", CheckSemVer},
      {"duration", CheckDuration},
      {"url", CheckUrl},
      {"url_decode", CheckUrlDecode},
      {"json_text", CheckJsonText},
      {"site_selection", CheckSiteSelection},
      {"time_text", CheckTimeText},
      {"catalog", CheckCatalog},
  };
  return checks;
}

void RequireHolds(const Status& status) {
  if (status) return;
  std::fprintf(stderr, "property failed: %s\n", status.error().Text().c_str());
  std::abort();
}

}  // namespace veldrin::fuzz
