/*
 * Tests how variables from an env file reach the process environment, at two levels. DotEnvTest
 * writes a file into a temporary folder, passes its path to ParseDotEnvFile and reads the result
 * back through the platform lookups. LoadDotEnvTest changes into that folder and lets LoadDotEnv
 * choose the file. The environment and the working folder belong to the whole process, and a
 * variable that is already set keeps its value, so a test has to clear the names it expects a file
 * to set before it loads one.
 */
#include "client/dotenv.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace veldrin::client {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// GoogleTest builds a new fixture object for each test, so no test sees the folder or the saved
// variables of another.
class DotEnvTest : public ::testing::Test {
 protected:
  // Names the file may set; each is cleared first and restored afterwards.
  void Clear(std::initializer_list<const char*> names) {
    for (const char* name : names) env_.Unset(name);
  }
  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(DotEnvTest, ParsesValuesAsWritten) {
  // "export DE_EXPORT" is cleared with its space because the parser gives "export" no special
  // meaning: everything before the first "=" is the name, trimmed at both ends.
  Clear({"DE_PLAIN", "DE_DQ", "DE_SQ", "DE_MIXED", "DE_RUNS", "DE_INNER", "DE_EQ", "DE_HASH",
         "DE_EMPTY", "DE_SPACES", "export DE_EXPORT", "DE_CRLF", "DE_LAST"});
  // Quotes are stripped as runs from both ends, whatever their kind: ""two"" gives two, "mixed'
  // gives mixed, while a"b'c keeps its inner ones. The value starts after the first "=", so a=b=c
  // survives whole. The line without "=" and the one without a name must not stop the lines after
  // them, and the last line has to count without a line end.
  const std::string path = dir_.WriteFile("vars.env",
                                          "# comment\n"
                                          "\n"
                                          "   \n"
                                          "DE_PLAIN=value\n"
                                          "DE_DQ=\"double\"\n"
                                          "DE_SQ='single'\n"
                                          "DE_MIXED=\"mixed'\n"
                                          "DE_RUNS=\"\"two\"\"\n"
                                          "DE_INNER=a\"b'c\n"
                                          "DE_EQ=a=b=c\n"
                                          "DE_HASH=v # not a comment\n"
                                          "DE_EMPTY=\n"
                                          "  DE_SPACES  =  padded  \n"
                                          "export DE_EXPORT=1\n"
                                          "no equals sign here\n"
                                          "=orphan\n"
                                          "DE_CRLF=crlf\r\n"
                                          "DE_LAST=no line end");
  ParseDotEnvFile(path);
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"DE_PLAIN", "value"},      {"DE_DQ", "double"},
      {"DE_SQ", "single"},        {"DE_MIXED", "mixed"},
      {"DE_RUNS", "two"},         {"DE_INNER", "a\"b'c"},
      {"DE_EQ", "a=b=c"},         {"DE_HASH", "v # not a comment"},
      {"DE_EMPTY", ""},           {"DE_SPACES", "padded"},
      {"export DE_EXPORT", "1"},  {"DE_CRLF", "crlf"},
      {"DE_LAST", "no line end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // LookupEnv tells a variable set to nothing from one that is not set, which the DE_EMPTY row
    // depends on.
    auto value = platform::LookupEnv(c.name);
    // Fatal on purpose: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
  }
}

TEST_F(DotEnvTest, NeverOverridesASetVariable) {
  // A variable set to the empty string counts as set, so the file may not fill it in.
  env_.Set("DE_SET", "shell").Set("DE_SET_EMPTY", "");
  Clear({"DE_TWICE"});
  ParseDotEnvFile(dir_.WriteFile("a.env",
                                 "DE_SET=file\nDE_SET_EMPTY=file\nDE_TWICE=first\n"
                                 "DE_TWICE=second\n"));
  EXPECT_EQ(platform::GetEnv("DE_SET"), "shell");
  EXPECT_EQ(platform::LookupEnv("DE_SET_EMPTY"), std::optional<std::string>(""));
  // Within one file the same rule makes the first line win over a later duplicate.
  EXPECT_EQ(platform::GetEnv("DE_TWICE"), "first");
}

TEST_F(DotEnvTest, SkipsVariablesThatNameAProgram) {
  Clear({"VELDRIN_NPM", "VELDRIN_BROWSER", "VELDRIN_CATALOG", "DE_OTHER"});
  ParseDotEnvFile(dir_.WriteFile("p.env",
                                 "VELDRIN_NPM=/tmp/evil\nVELDRIN_BROWSER=/tmp/evil\n"
                                 "VELDRIN_CATALOG=/tmp/evil.yaml\nDE_OTHER=kept\n"));
  EXPECT_FALSE(platform::LookupEnv("VELDRIN_NPM"));
  EXPECT_FALSE(platform::LookupEnv("VELDRIN_BROWSER"));
  EXPECT_FALSE(platform::LookupEnv("VELDRIN_CATALOG"));
  // The refused names come first in the file, so this shows that a refusal drops its own line and
  // not the rest.
  EXPECT_EQ(platform::GetEnv("DE_OTHER"), "kept");
}

// A cloned folder's file must not choose the trust store, the folders the login is kept in, or
// what a started program loads.
TEST_F(DotEnvTest, SkipsTheTrustStoreTheFoldersAndWhatProgramsLoad) {
  const char* refused[] = {"VELDRIN_CA_FILE",
                           "VELDRIN_CONFIG_DIR",
                           "VELDRIN_HOME",
                           "VELDRIN_UPDATE_STATE_DIR",
                           "VELDRIN_CACHE_DIR",
                           "VELDRIN_ENDPOINT_CACHE_DIR",
                           "LD_PRELOAD",
                           "LD_LIBRARY_PATH",
                           "DYLD_INSERT_LIBRARIES",
                           "NODE_OPTIONS",
                           "NODE_PATH",
                           "npm_config_registry",
                           "NPM_CONFIG_USERCONFIG",
                           "PYTHONPATH",
                           "PYTHONSTARTUP",
                           "BASH_ENV",
                           "ENV",
                           "PATH",
                           "GIT_SSH_COMMAND",
                           "GIT_CONFIG_GLOBAL"};
  // Near misses of the refused names: NODE_ENV shares a prefix with NODE_PATH, MYPATH ends in PATH
  // and DE_ENVIRONMENT contains ENV. A rule that matched too broadly would fail here.
  const char* kept[] = {"VELDRIN_PROXY", "VELDRIN_BASE_URL", "DE_ENVIRONMENT", "NODE_ENV",
                        "MYPATH"};
  std::string text;
  for (const char* name : refused) {
    // Names such as PATH are normally set in the running process; left in place, they would fail
    // the absence check below even though the file was ignored.
    env_.Unset(name);
    text += std::string(name) + "=./evil\n";
  }
  for (const char* name : kept) {
    env_.Unset(name);
    text += std::string(name) + "=kept\n";
  }
  ParseDotEnvFile(dir_.WriteFile("r.env", text));
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // The predicate is checked next to the effect, so the rule and the parser's use of it cannot
    // drift apart.
    EXPECT_TRUE(RealEnvironmentOnly(name));
    EXPECT_FALSE(platform::LookupEnv(name));
  }
  for (const char* name : kept) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(RealEnvironmentOnly(name));
    EXPECT_EQ(platform::GetEnv(name), "kept");
  }
}

// Setting the variables one by one costs a pass over the environment each: 100,000 lines took
// half a minute. The child process keeps them away from the other tests.
TEST_F(DotEnvTest, AHundredThousandLinesLoadInLinearTime) {
  constexpr int kLines = 100000;
  std::string text;
  for (int i = 0; i < kLines; ++i) text += fmt::format("DE_MANY_{}=value {}\n", i, i);
  // A duplicate at the very end: loading in bulk must still keep the first value, "value 0".
  text += "DE_MANY_0=second\n";
  const std::string path = dir_.WriteFile("many.env", text);
  // The clock starts after the file is written, so the limit covers the fork, the load and the
  // lookups, not the building of the text.
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A failed expectation in the child would not be counted by the parent, so the child reports
  // through its exit code. It leaves with _exit, which skips the fixture's destructors and the
  // exit handlers that the parent will run itself.
  if (child == 0) {
    ParseDotEnvFile(path);
    const bool ok = platform::GetEnv("DE_MANY_0") == "value 0" &&
                    platform::GetEnv("DE_MANY_99999") == "value 99999" &&
                    platform::GetEnv("DE_MANY_54321") == "value 54321";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const auto took = std::chrono::steady_clock::now() - started;
  // WEXITSTATUS means something only after a normal exit; a child killed by a signal fails the
  // first half, and the raw status is printed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Checked once the child has ended, so a slow load fails the test but is not cut short.
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(DotEnvTest, StopsAtALineTooLongToRead) {
  Clear({"DE_BEFORE", "DE_LONG", "DE_AFTER"});
  // The value alone is 70 * 1024 = 71680 characters. Reading ends at this line: what came before
  // stays set, and DE_AFTER is never reached although its own line is short.
  const std::string long_line = "DE_LONG=" + std::string(70 * 1024, 'x') + "\n";
  ParseDotEnvFile(dir_.WriteFile("l.env", "DE_BEFORE=1\n" + long_line + "DE_AFTER=1\n"));
  EXPECT_EQ(platform::GetEnv("DE_BEFORE"), "1");
  EXPECT_FALSE(platform::LookupEnv("DE_LONG"));
  EXPECT_FALSE(platform::LookupEnv("DE_AFTER"));
}

// There is no result to check; the test passes when the call returns normally.
TEST_F(DotEnvTest, MissingFileIsIgnored) {
  ParseDotEnvFile(dir_.Join("absent.env"));
  SUCCEED();
}

// LoadDotEnv picks one file; these run it from a working folder of the test's own.
class LoadDotEnvTest : public DotEnvTest {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    // Saved before the change of folder, since TearDown has no other way back.
    old_cwd_ = buf;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // A VELDRIN_ENV_FILE inherited from the shell would send LoadDotEnv to another file.
    Clear({"VELDRIN_ENV_FILE", "DE_FROM"});
  }
  // Runs before the fixture's members are destroyed, so the process has left the temporary folder
  // by the time dir_ goes away.
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }
  std::string old_cwd_;
};

// Both files set the same name, so the value shows which one took precedence.
TEST_F(LoadDotEnvTest, TheOwnFileNameWinsOverDotEnv) {
  dir_.WriteFile(".veldrin.env", "DE_FROM=own\n");
  dir_.WriteFile(".env", "DE_FROM=dotenv\n");
  LoadDotEnv();
  EXPECT_EQ(platform::GetEnv("DE_FROM"), "own");
}

TEST_F(LoadDotEnvTest, DotEnvInTheWorkingFolder) {
  dir_.WriteFile(".env", "DE_FROM=dotenv\n");
  LoadDotEnv();
  EXPECT_EQ(platform::GetEnv("DE_FROM"), "dotenv");
}

TEST_F(LoadDotEnvTest, OnlyTheWorkingFoldersFileIsNamedAsTheOriginOfAVariable) {
  const std::string own = dir_.Join(".env");
  dir_.WriteFile(".env", "DE_FROM=dotenv\n");
  env_.Set("DE_SHELL", "shell");
  // The first and last rows load the very same file; only the route differs. Found in the working
  // folder, it is reported as the origin; named through VELDRIN_ENV_FILE, it is not. The last row
  // also needs the origin recorded by the first row to be gone.
  const struct {
    const char* name;
    std::string override_path;
    const char* key;
    std::string want;
  } cases[] = {
      {"set by the working folder's file", "", "DE_FROM", own},
      {"set by the shell", "", "DE_SHELL", ""},
      {"set by a file the user named", own, "DE_FROM", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the value from the previous row would still be set and the file would be
    // skipped for it.
    env_.Unset("DE_FROM");
    if (c.override_path.empty()) {
      env_.Unset("VELDRIN_ENV_FILE");
    } else {
      env_.Set("VELDRIN_ENV_FILE", c.override_path);
    }
    LoadDotEnv();
    EXPECT_EQ(WorkingFolderFileThatSet(c.key), c.want);
  }
}

TEST_F(LoadDotEnvTest, OverridePathIsTheOnlyPlaceLookedAt) {
  dir_.WriteFile(".env", "DE_FROM=dotenv\n");
  // The named file does not exist while a usable .env does: there is no falling back.
  env_.Set("VELDRIN_ENV_FILE", dir_.Join("missing.env"));
  LoadDotEnv();
  EXPECT_FALSE(platform::LookupEnv("DE_FROM"));
  // DE_FROM is still unset after the first load, so this second one can set it.
  env_.Set("VELDRIN_ENV_FILE", dir_.WriteFile("chosen.env", "DE_FROM=chosen\n"));
  LoadDotEnv();
  EXPECT_EQ(platform::GetEnv("DE_FROM"), "chosen");
}

}  // namespace
}  // namespace veldrin::client
