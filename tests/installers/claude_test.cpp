/*
 * Tests how the agent's executable is found, installed, verified, upgraded and removed, with real
 * files below a temporary base folder and scripts in place of npm. Hooks supply the package name
 * and the registry, and environment variables change the choices made. A vendor copy is either
 * laid out directly by the fixture or produced by the code under test, which runs a script that
 * writes the same layout into the folder given as --prefix. Results are read back from the folder
 * tree, the recorded npm arguments and the small state files.
 */
#include "installers/claude.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "installer_fixture.h"
#include "installers/update_check.h"
#include "installers/upgrade_worker.h"
#include "platform/files.h"
#include "provision/consent.h"
#include "provision/files.h"
#include "provision/folder_swap.h"
#include "provision/layout.h"
#include "support/fake_platform.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "util/strings.h"

namespace veldrin::installers {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::FakeReply;
using testing::ReadFile;

// The agent's hooks as the catalogue would set them, a stand-in npm that installs what it is
// asked ("latest" and the bare name mean 1.1.0), and helpers for the vendor folder.
class ClaudeTest : public InstallerTest {
 protected:
  void SetUp() override {
    SetClaudePackageHook([] { return std::string("claude"); });
    SetClaudeRegistryHook([] { return std::string("http://127.0.0.1:9"); });
  }
  // The hooks are global and outlive the test. Some tests set one that refers to a server on their
  // own stack, so it must not stay behind for the next test to call.
  void TearDown() override {
    SetClaudePackageHook(nullptr);
    SetClaudeRegistryHook(nullptr);
  }

  std::string Vendor() const { return Base() + "/vendor/claude"; }
  // Relative to home_, as the script helper takes it; ClaudeVendorBinaryPath() names the same file
  // by its full path.
  std::string BinaryRelative() const {
    return "base/vendor/claude/node_modules/@claude-native/" + ClaudePlatformFolder() + "/claude";
  }
  // Lays out the two files that make up a vendor copy: package.json, which gives the version, and
  // the binary in the platform's own package. It writes no pointer, so a test can see the
  // resolution create one.
  void InstallVendor(const std::string& version, const std::string& binary = "#!/bin/sh\n") {
    home_.WriteFile("base/vendor/claude/node_modules/claude/package.json",
                    R"({"name":"claude","version":")" + version + "\"}");
    testing::WriteScript(home_, BinaryRelative(), binary);
  }
  void InstallingNpm(const std::string& extra = "") {
    FakeNpm(extra +
            "V=\"${SPEC##*@}\"\n"
            "case \"$SPEC\" in *@*) ;; *) V=latest;; esac\n"
            "[ \"$V\" = latest ] && V=1.1.0\n"
            "B=\"$PREFIX/node_modules/@claude-native/" +
            ClaudePlatformFolder() +
            "\"\n"
            "mkdir -p \"$PREFIX/node_modules/claude\" \"$B\"\n"
            "printf '{\"version\":\"%s\"}' \"$V\" > \"$PREFIX/node_modules/claude/package.json\"\n"
            "printf '#!/bin/sh\\necho %s\\n' \"$V\" > \"$B/claude\"\n");
  }
};

// Runs each row on a fresh base folder and checks three things: the path, the source that it is
// credited to, and what the resolution did to the pointer file.
TEST_F(ClaudeTest, ResolutionTakesTheOverrideThePointerTheVendorCopyThenThePath) {
  const std::string tool = testing::WriteScript(home_, "mine/claude", "#!/bin/sh\n");
  const struct {
    const char* name;
    std::string override_value;  // empty: unset
    bool vendor;
    // The value "@vendor" is replaced below by the vendor binary's real path; other values are
    // written as they stand.
    std::string pointer;  // empty: none
    bool on_path;
    std::string path;  // or a part of the error
    const char* source;
    // False for an override that names a folder or nothing. Finding no copy at all is still a
    // success, with an empty path and source.
    bool ok;
  } cases[] = {
      {"nothing", "", false, "", false, "", "", true},
      {"on the path", "", false, "", true, PathDir() + "/claude", "path", true},
      {"vendor without a pointer", "", true, "", true,
       Base() + "/vendor/claude/node_modules/@claude-native/" + ClaudePlatformFolder() + "/claude",
       "vendor", true},
      {"vendor with its pointer", "", true, "@vendor", false,
       Base() + "/vendor/claude/node_modules/@claude-native/" + ClaudePlatformFolder() + "/claude",
       "vendor-cache", true},
      {"a pointer to another path", "", true, "/elsewhere/claude", false,
       Base() + "/vendor/claude/node_modules/@claude-native/" + ClaudePlatformFolder() + "/claude",
       "vendor", true},
      {"a stale pointer, nothing else", "", false, "/elsewhere/claude", false, "", "", true},
      {"override", " " + tool + "\n", true, "", true, tool, "env", true},
      {"override naming a folder", home_.Join("mine"), true, "", false, home_.Join("mine"), "",
       false},
      {"override naming nothing", home_.Join("none"), true, "", false, home_.Join("none"), "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A vendor folder, pointer or path copy left by the row before would change what this row
    // resolves to.
    std::filesystem::remove_all(Base());
    std::filesystem::remove(PathDir() + "/claude");
    // Declared inside the loop so that one row's override does not reach the next.
    testing::ScopedEnv env;
    // One row wraps the path in a space and a newline and still expects the bare path, so the
    // resolution has to trim the value.
    if (!c.override_value.empty()) env.Set(kClaudeBinVar, c.override_value);
    if (c.vendor) InstallVendor("1.0.0");
    if (c.on_path) OnPath("claude", "#!/bin/sh\n");
    const std::string pointer_path = provision::ClaudeVendorFilePath();
    if (!c.pointer.empty()) {
      // A pointer that already names the vendor binary gives the source "vendor-cache". With no
      // pointer, or one that names another path, the same binary is reported as "vendor".
      home_.WriteFile("base/vendor/claude/executable-path",
                      c.pointer == "@vendor" ? ClaudeVendorBinaryPath() : c.pointer);
    }
    auto got = ResolveClaudeExecutable();
    if (!c.ok) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().Text().find(c.path), std::string::npos) << got.error().Text();
      // Nothing is installed for a broken override.
      EXPECT_FALSE(ClaudeInstaller().EnsureInstalled(util::Context()));
      EXPECT_TRUE(NpmRuns().empty());
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->source, c.source);
    // Finding the vendor copy also repairs the pointer: whether it was missing or said
    // /elsewhere/claude, it now holds the vendor path.
    if (c.vendor && c.override_value.empty()) {
      EXPECT_EQ(ReadFile(pointer_path), ClaudeVendorBinaryPath());
    } else if (!c.pointer.empty()) {
      // With no vendor copy to point to, the stale pointer is deleted rather than kept.
      EXPECT_FALSE(std::filesystem::exists(pointer_path));
    }
  }
}

// Goes through the choices in order on one home folder: the found copy is accepted, then reused,
// then passed over by the force switch, first without and then with consent to install.
TEST_F(ClaudeTest, APathCopyIsUsedOnceAcceptedAndTheForceSwitchSendsItToTheLockedInstall) {
  InstallingNpm();
  const std::string on_path = OnPath("claude", "#!/bin/sh\n");
  // Without a terminal the question about a found copy is answered yes and remembered.
  auto first = ClaudeInstall(util::Context());
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(*first, on_path);
  EXPECT_EQ(ReadFile(provision::ClaudeStatePath()), on_path + "\n");
  {
    testing::ScopedEnv env;
    // The accepted copy needs no install, so switching automatic installs off must not turn this
    // call into an error.
    env.Set(provision::kNoAutoInstallVar, "1");
    auto again = ClaudeInstall(util::Context());
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(*again, on_path);
  }
  EXPECT_TRUE(NpmRuns().empty());

  testing::ScopedEnv env;
  // The state file still names the accepted copy, but the switch passes over it and leaves an
  // install as the one way on. Unlike the question about a found copy, that is refused without a
  // terminal until the assume-yes variable is set.
  env.Set(kClaudeForceVendorVar, "1");
  auto refused = ClaudeInstall(util::Context());
  ASSERT_FALSE(refused);
  const std::string text = refused.error().Text();
  // Two newlines mean that the refusal is a message of three lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_TRUE(NpmRuns().empty());
  env.Set(provision::kAssumeYesVar, "1");
  auto installed = ClaudeInstall(util::Context());
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(*installed, ClaudeVendorBinaryPath());
  EXPECT_EQ(ClaudeInstalledVersion(), "1.1.0");
  ASSERT_EQ(NpmRuns().size(), 1u);
}

TEST_F(ClaudeTest, TheInstallRunsNpmWithSevenArgumentsWithoutScriptsAndAFilteredEnvironment) {
  const std::string env_record = home_.Join("npm-env");
  // The script dumps its environment before it installs, so the record shows exactly what npm was
  // given.
  InstallingNpm("env > '" + env_record + "'\n");
  testing::ScopedEnv env;
  // npm reads variables with this prefix as settings, in either case, and a foreign prefix or
  // global flag could send the install elsewhere. KEEP_ME shows that unrelated variables still get
  // through.
  env.Set("NPM_CONFIG_PREFIX", "/elsewhere").Set("npm_config_global", "true").Set("KEEP_ME", "1");
  // Lies inside the folder that the install replaces, so the old pointer must be gone afterwards.
  home_.WriteFile("base/vendor/claude/executable-path", "/old");
  ASSERT_TRUE(ClaudeInstallToVendorCache(util::Context(), "@latest"));
  ASSERT_EQ(NpmRuns().size(), 1u);
  // Splitting the recorded line gives one field per argument as long as no argument contains a
  // space.
  const std::vector<std::string> args = util::Fields(NpmRuns()[0]);
  ASSERT_EQ(args.size(), 7u) << NpmRuns()[0];
  EXPECT_EQ(args[0], "install");
  EXPECT_EQ(args[1], "--ignore-scripts");
  // npm writes to a staging folder beside the live one, so the installed copy stays whole until
  // the swap.
  EXPECT_TRUE(args[4].starts_with("--prefix=" + Base() + "/vendor/claude-staging-")) << args[4];
  EXPECT_EQ(args[5], "--registry=http://127.0.0.1:9");
  EXPECT_EQ(args[6], "claude@latest");
  const std::string child_env = ReadFile(env_record);
  EXPECT_NE(child_env.find("KEEP_ME=1"), std::string::npos);
  EXPECT_EQ(child_env.find("NPM_CONFIG_PREFIX="), std::string::npos);
  EXPECT_EQ(child_env.find("npm_config_global="), std::string::npos);
  EXPECT_EQ(ClaudeInstalledVersion(), "1.1.0");
  // The pointer is written afresh by the next resolution.
  EXPECT_FALSE(std::filesystem::exists(provision::ClaudeVendorFilePath()));

  // The three forms of version: "@latest" is appended as it is, "1.0.0" gets an @ in front, and an
  // empty one leaves the bare package name.
  ASSERT_TRUE(ClaudeInstallToVendorCache(util::Context(), "1.0.0"));
  EXPECT_EQ(util::Fields(NpmRuns()[1])[6], "claude@1.0.0");
  ASSERT_TRUE(ClaudeInstallToVendorCache(util::Context(), ""));
  EXPECT_EQ(util::Fields(NpmRuns()[2])[6], "claude");
  // After three installs the vendor folder holds the live copy alone, with no staging folder left
  // over.
  EXPECT_EQ(testing::Entries(Base() + "/vendor"), std::vector<std::string>{"claude"});
}

TEST_F(ClaudeTest, TheSweepBeforeAnInstallSparesOnlyStagingFoldersWhoseOwnerRuns) {
  InstallingNpm();
  // Makes a staging folder as an interrupted install would leave it, with the owner's process id
  // in its marker file. The marker's age varies while the folder's is the same for both, so the
  // outcome can be laid to the owner.
  const auto leftover = [&](const std::string& name, const std::string& pid,
                            std::chrono::minutes marker_age) {
    const std::string marker =
        home_.WriteFile("base/vendor/" + name + "/" + provision::kPidMarkerName, pid);
    const auto now = std::chrono::system_clock::now();
    ASSERT_TRUE(platform::SetModTime(marker, now - marker_age));
    // Set last, because creating the marker inside the folder moves the folder's own time to now.
    ASSERT_TRUE(platform::SetModTime(Base() + "/vendor/" + name, now - 30min));
  };
  // The test's parent process serves as an owner that is sure to be running and is not the test
  // itself.
  leftover("claude-staging-1", std::to_string(::getppid()), 420min);       // running, however old
  leftover("claude-staging-2", std::to_string(testing::DeadPid()), 1min);  // gone, however fresh
  ASSERT_TRUE(ClaudeInstallToVendorCache(util::Context(), "@latest"));
  EXPECT_EQ(testing::Entries(Base() + "/vendor"),
            (std::vector<std::string>{"claude", "claude-staging-1"}));
}

TEST_F(ClaudeTest, NoPackageOrRegistryOrABadValueFailsBeforeAnythingIsTouched) {
  InstallingNpm();
  const struct {
    const char* name;
    const char* package;
    const char* registry;
    const char* version;
    const char* message;
  } cases[] = {
      {"no package", "", "http://127.0.0.1:9", "@latest",
       "install Claude Code: no npm package is configured for it in the agent catalogue"},
      {"no registry", "claude", "", "@latest",
       "install Claude Code: no package registry is configured (the agent catalogue's or "
       "VELDRIN_CLAUDE_REGISTRY)"},
      {"bad name", "../claude", "http://127.0.0.1:9", "@latest",
       "install Claude Code: \"../claude\" is not a valid npm package name"},
      {"plain http elsewhere", "claude", "http://registry.example.test", "@latest",
       "install Claude Code: the npm registry \"http://registry.example.test\" is not an https URL "
       "(or http on a loopback host)"},
      {"a range", "claude", "http://127.0.0.1:9", "^1.0.0",
       "install Claude Code: the version \"^1.0.0\" is not \"latest\" or a semantic version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda owns a copy of the string, since the hook is called later, from inside the
    // install.
    SetClaudePackageHook([p = std::string(c.package)] { return p; });
    SetClaudeRegistryHook([r = std::string(c.registry)] { return r; });
    auto status = ClaudeInstallToVendorCache(util::Context(), c.version);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.message);
    EXPECT_TRUE(NpmRuns().empty());
    // The fixture does not create the base folder, so its absence shows that the values are
    // checked before any folder is made there.
    EXPECT_FALSE(std::filesystem::exists(Base()));
  }
}

TEST_F(ClaudeTest, TheRegistryOverrideLosesItsTrailingSlashes) {
  testing::ScopedEnv env;
  // The variable wins over the hook, and all three slashes go. Once it is unset, the hook's
  // address is back.
  env.Set(kClaudeRegistryVar, "http://127.0.0.1:4873///");
  EXPECT_EQ(ClaudeReleaseBaseURL(), "http://127.0.0.1:4873");
  env.Unset(kClaudeRegistryVar);
  EXPECT_EQ(ClaudeReleaseBaseURL(), "http://127.0.0.1:9");
}

TEST_F(ClaudeTest, AFailedInstallKeepsTheOldFolderAndShowsTheTail) {
  InstallVendor("1.0.0");
  std::string errors;
  for (int i = 0; errors.size() < 1000; ++i) errors += "npm error " + std::to_string(i) + "\n";
  const std::string error_file = home_.WriteFile("errors", errors);
  FakeNpm("cat '" + error_file + "' >&2\nexit 1\n");
  auto status = ClaudeInstallToVendorCache(util::Context(), "@latest");
  ASSERT_FALSE(status);
  // The last 400 bytes start at offset 604, inside the line for 47 and just after its "npm".
  // Trimming then drops the space in front and the newline at the end, so the tail runs from
  // "error 47" to "npm error 77".
  const std::string tail(util::TrimSpace(errors.substr(errors.size() - 400)));
  EXPECT_EQ(status.error().Text(), "npm install of Claude Code failed: exit status 1 — " + tail);
  // npm failed in its staging folder, so the live copy was not touched and the staging folder is
  // gone.
  EXPECT_EQ(ClaudeInstalledVersion(), "1.0.0");
  EXPECT_EQ(testing::Entries(Base() + "/vendor"), std::vector<std::string>{"claude"});
}

TEST_F(ClaudeTest, AFailedSecondRenameRestoresTheOldFolder) {
  InstallVendor("1.0.0");
  // The swap takes folders, so this file is there to give the staging folder some content, and its
  // parent is what gets passed.
  const std::string staging = home_.WriteFile("base/vendor/claude-staging-1/marker", "new");
  int calls = 0;
  auto status =
      provision::SwapIntoPlace(std::filesystem::path(staging).parent_path().string(), Vendor(),
                               [&](const std::string& from, const std::string& to) -> util::Status {
                                 // Only the second rename is refused. The calls after it work for
                                 // real, which is what lets the old folder be put back.
                                 if (++calls == 2) return util::Failf("rename refused");
                                 return platform::Rename(from, to);
                               });
  ASSERT_FALSE(status);
  EXPECT_EQ(ClaudeInstalledVersion(), "1.0.0");
  // Neither the refused staging folder nor the old copy that was moved aside may remain.
  EXPECT_EQ(testing::Entries(Base() + "/vendor"), std::vector<std::string>{"claude"});
}

TEST_F(ClaudeTest, CancellingLeavesNoNpmProcessAndNoStagingFolder) {
  InstallVendor("1.0.0");
  const std::string pids = home_.Join("pids");
  // The script starts a child of its own, so killing the shell alone would leave the sleep
  // running. The ids are written to a temporary name and then renamed, so the waiting loop cannot
  // see the file half written.
  FakeNpm("sleep 30 &\necho \"$$ $!\" > '" + pids + ".tmp'\nmv '" + pids + ".tmp' '" + pids +
          "'\nwait\n");
  std::stop_source stop;
  util::Status status;
  std::thread install(
      [&] { status = ClaudeInstallToVendorCache(util::Context(stop.get_token()), "@latest"); });
  const auto until = std::chrono::steady_clock::now() + 20s;
  // Cancelling before npm runs would not test that its processes are ended, so the test waits for
  // the ids first.
  while (!std::filesystem::exists(pids) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  stop.request_stop();
  // The thread writes `status`, so it may be read only after this.
  install.join();
  ASSERT_FALSE(status);
  // The caller must be able to tell a cancelled install from one that npm failed.
  EXPECT_TRUE(status.error().Is(util::ErrorKind::kCancelled));
  int npm_pid = 0;
  // Reads the first number alone, which is the shell's id. Its background sleep belongs to the
  // same process group, so the check on the group covers both.
  std::istringstream(ReadFile(pids)) >> npm_pid;
  EXPECT_TRUE(testing::GroupEnds(npm_pid));
  EXPECT_EQ(testing::Entries(Base() + "/vendor"), std::vector<std::string>{"claude"});
  EXPECT_EQ(ClaudeInstalledVersion(), "1.0.0");
}

TEST_F(ClaudeTest, TheManifestCheckIsExactAndRefusesAnUndecodableManifest) {
  InstallVendor("1.0.0", "#!/bin/sh\necho agent\n");
  auto digest = provision::FileSHA256(ClaudeVendorBinaryPath());
  ASSERT_TRUE(digest);
  // Builds a manifest that lists one version with one digest, beside an unrelated key that the
  // check has to ignore.
  const auto manifest = [](const std::string& version, const std::string& sha) {
    return R"({"other":1,"corClaudeCode":{"versions":{")" + version + R"(":{"bin_sha256":")" + sha +
           "\"}}}}";
  };
  // What is absent passes: an empty manifest, no section, a version that is not listed or an empty
  // digest. What is present has to be right: a digest must match letter for letter, in lower case,
  // and a value of the wrong type is an error rather than a missing entry.
  const struct {
    const char* name;
    std::string manifest;
    const char* error;  // a part of it; null: passes
  } cases[] = {
      {"matching", manifest("1.0.0", *digest), nullptr},
      {"empty: nothing to verify", "", nullptr},
      {"another version listed", manifest("9.9.9", "00"), nullptr},
      {"no section", R"({"other":{}})", nullptr},
      {"empty digest", manifest("1.0.0", ""), nullptr},
      {"case differs", manifest("1.0.0", util::ToUpper(*digest)),
       "does not match the vendor manifest"},
      {"other digest", manifest("1.0.0", std::string(64, '0')),
       "does not match the vendor manifest"},
      {"not JSON", "{corClaudeCode", "the vendor manifest manifest.json does not decode"},
      {"versions of the wrong type", R"({"corClaudeCode":{"versions":[]}})",
       "the vendor manifest manifest.json does not decode (\"versions\" is not an object)"},
      {"digest of the wrong type", R"({"corClaudeCode":{"versions":{"1.0.0":{"bin_sha256":1}}}})",
       "does not decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = VerifyClaudeBinary(c.manifest, "manifest.json");
    if (c.error == nullptr) {
      EXPECT_TRUE(status) << status.error().Text();
    } else {
      ASSERT_FALSE(status);
      EXPECT_NE(status.error().Text().find(c.error), std::string::npos) << status.error().Text();
    }
  }
  // The check hashes whatever the resolution returns: an override must have the listed digest.
  testing::ScopedEnv env;
  // This script prints something else than the vendor copy, so its digest differs from the one
  // listed for 1.0.0.
  env.Set(kClaudeBinVar, testing::WriteScript(home_, "mine/claude", "#!/bin/sh\necho mine\n"));
  EXPECT_FALSE(VerifyClaudeBinary(manifest("1.0.0", *digest), "manifest.json"));
}

TEST_F(ClaudeTest, TheLegacyCleanUpWritesItsMarkerOnlyWhenComplete) {
  const std::string legacy = home_.Join("base/vendor/claude-code");
  home_.WriteFile("base/vendor/claude-code/bin/claude", "x");
  CleanLegacyVendorDirs(Base(), {legacy});
  EXPECT_FALSE(std::filesystem::exists(legacy));
  EXPECT_EQ(ReadFile(LegacyCleanupMarkerPath()), "done");

  // Left in place, the marker of the first clean-up would make the last check below fail whatever
  // the second one did.
  std::filesystem::remove(LegacyCleanupMarkerPath());
  // A plain file where a folder is expected is left alone. The clean-up then counts as incomplete
  // and writes no marker.
  home_.WriteFile("base/vendor/claude-code", "a plain file");
  CleanLegacyVendorDirs(Base(), {legacy});
  EXPECT_TRUE(std::filesystem::exists(legacy));
  EXPECT_FALSE(std::filesystem::exists(LegacyCleanupMarkerPath()));
}

TEST_F(ClaudeTest, ForceInstallReinstallsAndResetRemovesFolderAndMarker) {
  InstallingNpm();
  InstallVendor("1.0.0");
  // A copy is already there and no consent is set, yet this installs the latest version.
  ASSERT_TRUE(ClaudeInstaller().ForceInstall(util::Context()));
  EXPECT_EQ(ClaudeInstalledVersion(), "1.1.0");
  EXPECT_EQ(util::Fields(NpmRuns().at(0))[6], "claude@latest");
  // The lock file must not outlast the install.
  EXPECT_FALSE(std::filesystem::exists(provision::ClaudeLockPath()));

  // Stands in for a path copy accepted earlier, so that Reset has both a folder and a state file
  // to remove.
  ASSERT_TRUE(provision::WriteMarker(provision::ClaudeStatePath(), "/usr/bin/claude"));
  ASSERT_TRUE(ClaudeInstaller().Reset(util::Context()));
  EXPECT_FALSE(std::filesystem::exists(Vendor()));
  EXPECT_FALSE(std::filesystem::exists(provision::ClaudeStatePath()));
  // With everything already gone, a second reset still succeeds.
  EXPECT_TRUE(ClaudeInstaller().Reset(util::Context()));
  EXPECT_EQ(ClaudeInstaller().Name(), "claude");
  EXPECT_EQ(ClaudeInstaller().UpgradeMessage(), "");
}

TEST_F(ClaudeTest, TheLookupAsksBasePackageLatestAndAFailureCountsOnce) {
  FakePlatform registry;
  // The replies are used up in order: the first 404 goes to the direct lookup, the second to the
  // first background check, and the version to the second check.
  registry.Route("GET", "/claude/latest",
                 {{.status = 404, .body = "{}"},
                  {.status = 404, .body = "{}"},
                  {.body = R"({"version":"1.1.0"})"}});
  // The slash in a scoped name is sent as %2f, which keeps "@scope/claude" a single segment of the
  // path.
  registry.Route("GET", "/@scope%2fclaude/latest", {{.body = R"({"version":"2.0.0"})"}});
  SetClaudeRegistryHook([&] { return registry.base_url(); });
  InstallVendor("1.0.0");
  // Starts from a known success, so the test can see that a failure leaves those values as they
  // were.
  ASSERT_TRUE(SaveUpdateCheckState(provision::ClaudeUpdateStatePath(),
                                   {.last_success_at = 5, .latest_known = "1.0.5"}));
  auto first = FetchLatestClaudeVersion(util::Context());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Text(), "HTTP 404");

  CheckForClaudeUpdate("1.0.0");
  UpdateCheckState state = LoadUpdateCheckState(provision::ClaudeUpdateStatePath());
  // Two lookups have failed by now but the count is 1: the direct lookup does not touch the state,
  // the check does.
  EXPECT_EQ(state.consecutive_failures, 1);
  EXPECT_EQ(state.latest_known, "1.0.5");
  EXPECT_EQ(state.last_success_at, 5);
  CheckForClaudeUpdate("1.0.0");
  state = LoadUpdateCheckState(provision::ClaudeUpdateStatePath());
  // One success clears the count and replaces the version known before.
  EXPECT_EQ(state.consecutive_failures, 0);
  EXPECT_EQ(state.latest_known, "1.1.0");
  EXPECT_EQ(state.last_success_at, state.last_check_at);

  SetClaudePackageHook([] { return std::string("@scope/claude"); });
  auto scoped = FetchLatestClaudeVersion(util::Context());
  ASSERT_TRUE(scoped) << scoped.error().Text();
  EXPECT_EQ(*scoped, "2.0.0");
}

// Drives the upgrade with a canned lookup result and compares the last line of the report and the
// npm spec, if one is expected.
TEST_F(ClaudeTest, TheWorkerReportsAndInstallsOnlyWhatIsNewer) {
  InstallingNpm();
  // "dev" is treated as older than a release, so even 1.0.0 replaces it, while "local" cannot be
  // compared and is left alone. An empty latest version changes nothing when a copy is installed.
  // When none is, npm gets the bare name, and the 1.1.0 in the report comes from what was
  // installed.
  const struct {
    const char* name;
    const char* installed;  // null: not installed
    const char* latest;
    // When true, the call reports and suggests the command but must not run npm.
    bool check;
    const char* report_end;  // the last line of the report
    const char* installs;    // the npm spec; null: no install
  } cases[] = {
      {"absent, check", nullptr, "1.1.0", true, "Run `veldrin code upgrade` to install it.",
       nullptr},
      {"absent", nullptr, "1.1.0", false, "Claude Code is now at version 1.1.0.", "claude@1.1.0"},
      {"dev", "dev", "1.0.0", false, "Claude Code is now at version 1.0.0.", "claude@1.0.0"},
      {"equal", "1.1.0", "1.1.0", false, "             already up to date", nullptr},
      {"equal, check", "1.1.0", "1.1.0", true, "             already up to date", nullptr},
      {"newer installed, check", "2.0.0", "1.1.0", true,
       "             the installed version is newer than the published one", nullptr},
      {"dev, check", "dev", "1.0.0", true, "Run `veldrin code upgrade` to upgrade it.", nullptr},
      {"newer installed", "2.0.0", "1.1.0", false,
       "             the installed version is newer than the published one", nullptr},
      {"older, check", "1.0.0", "1.1.0", true, "Run `veldrin code upgrade` to upgrade it.",
       nullptr},
      {"older", "1.0.0", "1.1.0", false, "Claude Code is now at version 1.1.0.", "claude@1.1.0"},
      {"unparsable", "local", "1.1.0", false, "             already up to date", nullptr},
      {"empty latest, installed", "1.0.0", "", false, "             already up to date", nullptr},
      {"empty latest, absent", nullptr, "", false, "Claude Code is now at version 1.1.0.",
       "claude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Base());
    std::filesystem::remove(home_.Join("npm-runs"));
    if (c.installed != nullptr) InstallVendor(c.installed);
    std::ostringstream out;
    auto status = EnsureAgentUpdated(util::Context(), c.check, out,
                                     [latest = std::string(c.latest)](const util::Context& ctx) {
                                       // The caller passes a plain context, so the deadline has to
                                       // be added on the way to the lookup.
                                       EXPECT_TRUE(ctx.Deadline().has_value());
                                       return util::Result<std::string>(latest);
                                     });
    ASSERT_TRUE(status) << status.error().Text();
    const std::vector<std::string> lines = util::Split(util::TrimRightChars(out.str(), "\n"), '\n');
    EXPECT_EQ(lines.front().rfind("Claude Code: installed ", 0), 0u) << out.str();
    EXPECT_EQ(lines.back(), c.report_end) << out.str();
    if (c.installs == nullptr) {
      EXPECT_TRUE(NpmRuns().empty());
    } else {
      ASSERT_EQ(NpmRuns().size(), 1u);
      EXPECT_EQ(util::Fields(NpmRuns()[0])[6], c.installs);
    }
  }
  std::ostringstream out;
  auto failed = EnsureAgentUpdated(util::Context(), false, out, [](const util::Context&) {
    return util::Result<std::string>(util::Fail(util::Error("HTTP 500")));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "look up the latest version of Claude Code: HTTP 500");
  // The lookup comes before any output, so a failure leaves no half-written report.
  EXPECT_EQ(out.str(), "");
}

TEST_F(ClaudeTest, TheBackgroundCheckRunsWhenDueAndNotDisabled) {
  FakePlatform registry;
  registry.Route("GET", "/claude/latest", {{.body = R"({"version":"1.1.0"})"}});
  SetClaudeRegistryHook([&] { return registry.base_url(); });
  InstallVendor("1.0.0");
  {
    testing::ScopedEnv env;
    // This start must make no request; the count of one further down would show it if it did.
    env.Set(kClaudeNoUpdateCheckVar, "1");
    StartClaudeUpdateCheck();
  }
  // No check has been recorded yet, so one is due at once.
  StartClaudeUpdateCheck();
  // The task is not waited for by the program; the test waits (bounded) for its record.
  const auto until = std::chrono::steady_clock::now() + 20s;
  // Relies on a state file that does not exist yet being read as an empty version.
  while (LoadUpdateCheckState(provision::ClaudeUpdateStatePath()).latest_known.empty() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(LoadUpdateCheckState(provision::ClaudeUpdateStatePath()).latest_known, "1.1.0");
  EXPECT_EQ(registry.Count("GET", "/claude/latest"), 1u);
  // Now recent: the next start does not ask.
  StartClaudeUpdateCheck();
  EXPECT_EQ(registry.Count("GET", "/claude/latest"), 1u);
}

}  // namespace
}  // namespace veldrin::installers
