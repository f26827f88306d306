#include "client/dotenv.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "settings/log.h"
#include "util/strings.h"

namespace veldrin::client {
namespace {

// A line that does not fit here, with its line end, stops the reading.
constexpr size_t kMaxLineBytes = size_t{64} * 1024;

// Variables a file in the working folder must not choose: those naming an executable the client
// starts, the switches that let the update check use a registry other than the build's, the
// agent catalogue, which decides which package is installed and run, the installers'
// registry and address replacements, which decide what is downloaded, the trust store, which
// decides whose certificates are believed, and the folders the login and the state are kept in.
constexpr std::array kRealEnvironmentOnly = {"VELDRIN_NPM",
                                             "VELDRIN_BROWSER",
                                             "VELDRIN_ALLOW_CUSTOM_REGISTRY",
                                             "VELDRIN_PERMITTED_REGISTRY",
                                             "VELDRIN_CATALOG",
                                             "VELDRIN_CLAUDE_BIN",
                                             "VELDRIN_OPENCODE_BIN",
                                             "VELDRIN_OPENCODE_EXTERNAL_BIN",
                                             "VELDRIN_STUDIO_BIN",
                                             "VELDRIN_CLAUDE_REGISTRY",
                                             "VELDRIN_NPM_REGISTRY",
                                             "VELDRIN_STUDIO_LATEST_URL",
                                             "VELDRIN_CA_FILE",
                                             "VELDRIN_CONFIG_DIR",
                                             "VELDRIN_HOME",
                                             "VELDRIN_UPDATE_STATE_DIR",
                                             "VELDRIN_CACHE_DIR",
                                             "VELDRIN_ENDPOINT_CACHE_DIR"};

// Variables that change what a program loads or runs: the dynamic linker's, node's and npm's,
// Python's, a shell's start-up file, the search path and git's. The client starts npm, node, the
// agents, git and a browser opener, and each of them obeys these; a cloned folder must not. Names
// are compared without letter case (npm reads NPM_CONFIG_ as well).
struct NameRule {
  std::string_view name;
  bool prefix;
};
constexpr NameRule kProgramLoading[] = {
    {"LD_", true},         {"DYLD_", true},  {"NODE_OPTIONS", false}, {"NODE_PATH", false},
    {"npm_config_", true}, {"PYTHON", true}, {"BASH_ENV", false},     {"ENV", false},
    {"PATH", false},       {"GIT_", true},
};

bool ChangesWhatProgramsLoad(std::string_view key) {
  for (const NameRule& rule : kProgramLoading) {
    const std::string_view head = rule.prefix ? key.substr(0, rule.name.size()) : key;
    if (util::EqualFold(head, rule.name)) return true;
  }
  return false;
}

// What the file applied in this process set, and where it was found.
struct AppliedFile {
  std::string path;
  bool in_working_folder = false;
  std::set<std::string> keys;
};

AppliedFile& Applied() {
  static AppliedFile applied;
  return applied;
}

bool Exists(const std::string& path) { return platform::StatFollowingLinks(path).has_value(); }

// The settings' debug switch is filled after the file is applied, so the file's own debug lines
// look at the variable directly.
void DebugLine(const std::string& line) {
  if (platform::GetEnv("VELDRIN_DEBUG") == settings::kDebugCode) settings::WriteDebugLine(line);
}

void ParseLine(std::string_view raw, const DotEnvEntrySink& entry) {
  std::string_view line = util::TrimSpace(raw);
  if (line.empty() || line.front() == '#') return;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  entry(std::string(util::TrimSpace(line.substr(0, eq))),
        std::string(util::TrimChars(util::TrimSpace(line.substr(eq + 1)), "\"'")));
}

// Reads the lines of `text`, the last one possibly without a line end; false when a line too
// long to read stopped it.
bool ParseLines(std::string_view text, const DotEnvEntrySink& entry) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const size_t taken = nl == std::string_view::npos ? text.size() : nl + 1;
    if (taken > kMaxLineBytes) return false;
    std::string_view line = text.substr(0, nl == std::string_view::npos ? taken : nl);
    text.remove_prefix(taken);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ParseLine(line, entry);
  }
  return true;
}

// The entries of the file, set in batches: one pass over the environment per batch.
class EntryBatch {
 public:
  static constexpr size_t kBatchEntries = 16384;

  EntryBatch() = default;
  EntryBatch(const EntryBatch&) = delete;
  EntryBatch& operator=(const EntryBatch&) = delete;
  // Whatever ends the reading, the lines read before it are applied.
  ~EntryBatch() { Apply(); }

  void Add(const std::string& key, const std::string& value) {
    if (RealEnvironmentOnly(key)) {
      DebugLine(
          fmt::format("environment file: {} is read from the real environment only and was "
                      "skipped",
                      key));
      return;
    }
    entries_.emplace_back(key, value);
    if (entries_.size() >= kBatchEntries) Apply();
  }
  // A variable already set, even to the empty text, is kept; a name the system refuses is
  // skipped silently.
  void Apply() {
    for (std::string& name : platform::SetUnsetVariables(entries_)) {
      Applied().keys.insert(std::move(name));
    }
    entries_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace

bool RealEnvironmentOnly(const std::string& key) {
  for (const char* name : kRealEnvironmentOnly) {
    if (key == name) return true;
  }
  return ChangesWhatProgramsLoad(key);
}

std::string WorkingFolderFileThatSet(const std::string& key) {
  const AppliedFile& applied = Applied();
  if (!applied.in_working_folder || !applied.keys.contains(key)) return "";
  return applied.path;
}

void ParseDotEnvText(std::string_view text, const DotEnvEntrySink& entry) {
  ParseLines(text, entry);
}

void ParseDotEnvFile(const std::string& path) {
  Applied() = AppliedFile{path};
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return;
  EntryBatch batch;
  const DotEnvEntrySink add = [&batch](const std::string& key, const std::string& value) {
    batch.Add(key, value);
  };
  // Complete lines are applied as they arrive, so a large file is never held whole; only the
  // unfinished last line is carried over.
  std::string pending;
  std::array<char, 8192> chunk;
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
    pending.append(chunk.data(), n);
    const size_t last = pending.rfind('\n');
    if (last != std::string::npos) {
      if (!ParseLines(std::string_view(pending).substr(0, last + 1), add)) return;
      pending.erase(0, last + 1);
    }
    if (pending.size() > kMaxLineBytes) return;
  }
  if (std::ferror(file.get())) return;
  ParseLines(pending, add);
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
        Applied().in_working_folder = true;
        return;
      }
    }
  }
  auto exe = platform::ExecutablePath();
  if (!exe) return;
  const std::filesystem::path resolved = platform::CanonicalPath(*exe).value_or(*exe);
  const std::filesystem::path dir = resolved.parent_path();
  const std::string beside = (dir / ".env").string();
  if (Exists(beside)) {
    ParseDotEnvFile(beside);
    return;
  }
  ParseDotEnvFile((dir.parent_path() / ".env").string());
}

}  // namespace veldrin::client
