#include "client/dotenv.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "client/log.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "util/strings.h"

namespace veldrin::client {
namespace {

// A line that does not fit here, with its line end, stops the reading.
constexpr size_t kMaxLineBytes = size_t{64} * 1024;

// Program-naming variables; every variable that names an executable the client starts belongs
// here, so a file in the working folder cannot choose what runs.
constexpr std::array kProgramVariables = {"VELDRIN_NPM", "VELDRIN_BROWSER"};

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The settings' debug switch is filled after the file is applied, so the file's own debug lines
// look at the variable directly.
void DebugLine(const std::string& line) {
  if (platform::GetEnv("VELDRIN_DEBUG") == kDebugCode) WriteDebugLine(line);
}

void ApplyLine(std::string_view raw) {
  std::string_view line = util::TrimSpace(raw);
  if (line.empty() || line.front() == '#') return;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string key(util::TrimSpace(line.substr(0, eq)));
  const std::string value(util::TrimChars(util::TrimSpace(line.substr(eq + 1)), "\"'"));
  if (platform::LookupEnv(key)) return;
  if (NamesProgramToRun(key)) {
    DebugLine(fmt::format("environment file: {} names a program to run; it is read from the "
                          "real environment only and was skipped",
                          key));
    return;
  }
  platform::SetEnv(key, value);  // a name the system refuses is skipped silently
}

}  // namespace

bool NamesProgramToRun(const std::string& key) {
  for (const char* name : kProgramVariables) {
    if (key == name) return true;
  }
  return false;
}

void ParseDotEnvFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return;
  std::string line;
  int c;
  while ((c = std::fgetc(file.get())) != EOF) {
    if (c == '\n') {
      if (line.size() + 1 > kMaxLineBytes) return;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ApplyLine(line);
      line.clear();
      continue;
    }
    line.push_back(static_cast<char>(c));
    if (line.size() > kMaxLineBytes) return;
  }
  if (std::ferror(file.get())) return;
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    ApplyLine(line);
  }
}

void LoadDotEnv() {
  const std::string override_path = platform::GetEnv("VELDRIN_ENV_FILE");
  if (!override_path.empty()) {
    ParseDotEnvFile(override_path);
    return;
  }
  if (auto cwd = platform::WorkingDir()) {
    for (const char* name : {kDotEnvFileName, ".env"}) {
      const std::string candidate = *cwd + "/" + name;
      if (Exists(candidate)) {
        ParseDotEnvFile(candidate);
        return;
      }
    }
  }
  auto exe = platform::ExecutablePath();
  if (!exe) return;
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(*exe, ec);
  if (ec) resolved = *exe;
  const std::filesystem::path dir = resolved.parent_path();
  const std::string beside = (dir / ".env").string();
  if (Exists(beside)) {
    ParseDotEnvFile(beside);
    return;
  }
  ParseDotEnvFile((dir.parent_path() / ".env").string());
}

}  // namespace veldrin::client
