/*
 * Checks the stored login from its encoding on disk to its renewal over the network. The fixture
 * joins a fake clock with a fake platform: a test saves credentials, asks EnsureFreshToken or
 * RefreshToken for a token, then looks at the result, the file and the number of refresh requests.
 * The first tests cover the file itself, with its format, its permissions and its folder. The
 * others cover when a refresh happens, what is sent, and what remains after a refused reply, a
 * failed save, a redirect or a write that was killed.
 */
#include "client/credentials.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "client/site_selection.h"
#include "client/token_claims.h"
#include "client_fixture.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/processes.h"

namespace veldrin::client {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

// Returns the permission bits together with the setuid, setgid and sticky bits, so a comparison
// with 0600 also rules those out. If stat fails, the zeroed struct gives 0 and the check above has
// already reported the path.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class CredentialsTest : public ClientTest {
 protected:
  // Reads the fake clock, the same one the tested calls receive, so limits can be checked to the
  // exact second.
  int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.WallNow().time_since_epoch())
        .count();
  }
  // A failed assertion returns only from this helper; the test is marked as failed but goes on.
  void Store(const Credentials& c) { ASSERT_TRUE(SaveCredentials(c)); }
  std::string FileText() const { return testing::ReadFile(CredentialsPath()); }
  void RouteRefresh(FakeReply reply) { platform_.Route("POST", kTokenPath, {std::move(reply)}); }
  // Counts since the start of the test, so tests with several cases compare the values before and
  // after.
  size_t Refreshes() const { return platform_.Count("POST", kTokenPath); }

  testing::FakeClock clock_;
  FakePlatform platform_;
};

TEST_F(CredentialsTest, EncodesCompactlyInFieldOrderAndReadsLeniently) {
  EXPECT_EQ(
      EncodeCredentials({"a<b", "r", 5, "https://x"}),
      R"({"access_token":"a\u003cb","refresh_token":"r","expires_at":5,"base_url":"https://x"})");
  auto decoded = DecodeCredentials(R"({"base_url":"u","extra":[1],"access_token":"t"})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->access_token, "t");
  EXPECT_EQ(decoded->refresh_token, "");
  EXPECT_EQ(decoded->expires_at, 0);
  for (const char* bad : {"{", "[1]", R"({"expires_at":"soon"})", R"({"expires_at":1.5})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeCredentials(bad));
  }
}

TEST_F(CredentialsTest, WritesOwnerOnlyAndLeavesNoTemporaryFile) {
  Store({"a", "r", 1, "https://x"});
  EXPECT_EQ(ModeOf(home_.Join("config/veldrin")), 0700u);
  EXPECT_EQ(ModeOf(CredentialsPath()), 0600u);
  // A file that was widened by hand is replaced by an owner-only one on the next write.
  ::chmod(CredentialsPath().c_str(), 0644);
  Store({"b", "r", 1, "https://x"});
  EXPECT_EQ(ModeOf(CredentialsPath()), 0600u);
  auto loaded = LoadCredentials();
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(loaded->access_token, "b");
  // A single entry means that only the credentials file is left, without a temporary one from
  // either save.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(home_.Join("config/veldrin")))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(CredentialsTest, RefusesLinksAndFilesOthersMayRead) {
  Store({"tok", "r", 1, "https://x"});
  // The copy is owner-only, so in the first case the link is the one reason for the refusal.
  const std::string real = home_.WriteFile("elsewhere.json", FileText());
  ::chmod(real.c_str(), 0600);
  // The cases build on each other and must keep their order: the group-readable one only changes
  // the mode of the file stored by the case before it.
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"symbolic link",
       [&] {
         ::unlink(CredentialsPath().c_str());
         // The link leads to a valid login. Following it would make the load succeed.
         ASSERT_EQ(::symlink(real.c_str(), CredentialsPath().c_str()), 0);
       }},
      {"world-readable",
       [&] {
         ::unlink(CredentialsPath().c_str());
         Store({"tok", "r", 1, "https://x"});
         ::chmod(CredentialsPath().c_str(), 0604);
       }},
      {"group-readable", [&] { ::chmod(CredentialsPath().c_str(), 0640); }},
      {"undecodable",
       [&] {
         ::unlink(CredentialsPath().c_str());
         home_.WriteFile("config/veldrin/credentials.json", "not json");
         ::chmod(CredentialsPath().c_str(), 0600);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto loaded = LoadCredentials();
    ASSERT_FALSE(loaded);
    // Bad content is a different kind of failure from a refused file, so only the other cases must
    // report a denied permission.
    if (std::string_view(c.name) != "undecodable") {
      EXPECT_TRUE(loaded.error().Is(util::ErrorKind::kPermissionDenied)) << loaded.error().Text();
    }
    // One notice names the file and the reason, however often the login is asked for.
    ::testing::internal::CaptureStderr();
    // Called twice on purpose, while the captured text holds a single notice. Each case expects
    // its own, so a notice given for an earlier reason must not silence the next one.
    EXPECT_FALSE(EnsureFreshToken(util::Context(), "https://x", clock_).ok);
    EXPECT_FALSE(EnsureFreshToken(util::Context(), "https://x", clock_).ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "The stored login in " + CredentialsPath() +
                  " is not used: " + loaded.error().Text() + "\n");
  }
}

// The override names where the folder goes, as the home does; XDG_CONFIG_HOME is not read.
TEST_F(CredentialsTest, TheFolderIsTheOverrideOrHomeConfigJoinedWithVeldrin) {
  env_.Set("XDG_CONFIG_HOME", "/xdg");
  // The override is cleaned as a path: in "/etc//vd/./x/../" the double slash and the dot go, and
  // "x" is cancelled by "..", which leaves /etc/vd. A relative override stays relative, and an
  // empty one counts as not set, so the home is used.
  const struct {
    const char* name;
    const char* override_dir;
    const char* home;
    const char* folder;
  } cases[] = {
      {"override", "/etc/vd", "/home/ann", "/etc/vd/veldrin"},
      {"override cleaned", "/etc//vd/./x/../", "/home/ann", "/etc/vd/veldrin"},
      {"relative override", "vd", "/home/ann", "vd/veldrin"},
      {"empty override", "", "/home/ann/", "/home/ann/.config/veldrin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.Set("VELDRIN_CONFIG_DIR", c.override_dir).Set("HOME", c.home);
    const std::string folder = c.folder;
    EXPECT_EQ(CredentialsPath(), folder + "/credentials.json");
    EXPECT_EQ(SiteSelectionPath(), folder + "/site.json");
    EXPECT_EQ(AgentTokenCachePath(), folder + "/agent-token.json");
  }
}

TEST_F(CredentialsTest, MissingFileAndDeletion) {
  EXPECT_TRUE(LoadCredentials().error().Is(util::ErrorKind::kNotFound));
  // Deleting a login that does not exist is reported as not found, so a caller can tell it from a
  // real deletion.
  EXPECT_TRUE(DeleteCredentials().error().Is(util::ErrorKind::kNotFound));
  Store({"a", "", 0, "u"});
  EXPECT_TRUE(DeleteCredentials());
  EXPECT_FALSE(std::filesystem::exists(CredentialsPath()));
}

// A token with 60 seconds or less to live is renewed; at 61 it is used as it is. If the stored
// expiry is 0, the "exp" claim of the access token decides by the same limit, and a claim that is
// absent or not a number leads to a refresh.
TEST_F(CredentialsTest, FreshnessDecidesWhetherToRefresh) {
  const std::string base = platform_.base_url();
  const struct {
    const char* name;
    int64_t expires_in;     // relative to now; 0: expires_at unknown
    const char* exp_claim;  // "exp" of the access token, relative to now; nullptr: none
    bool refreshes;
  } cases[] = {
      {"expires in 60 s", 60, nullptr, true},
      {"expires in 61 s", 61, nullptr, false},
      {"expired", -5, nullptr, true},
      {"unknown expiry, no exp claim", 0, nullptr, true},
      {"unknown expiry, exp in 60 s", 0, "60", true},
      {"unknown expiry, exp in 61 s", 0, "61", false},
      {"unknown expiry, exp not a number", 0, "\"later\"", true},
  };
  RouteRefresh({200, R"({"access_token":"renewed","refresh_token":"r2","expires_in":3600})"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string claims = "{}";
    if (c.exp_claim != nullptr) {
      // A value that starts with a quote goes into the claims unchanged, as a JSON string. The
      // others are seconds from now: "60" becomes the current time plus 60.
      const std::string exp =
          c.exp_claim[0] == '"' ? c.exp_claim : std::to_string(Now() + std::stoll(c.exp_claim));
      claims = "{\"exp\":" + exp + "}";
    }
    const std::string access = MakeJWT(claims);
    // 0 has to stay 0 here, as it marks the expiry as unknown; adding it to the current time would
    // store a token that expires now.
    Store({access, "r1", c.expires_in == 0 ? 0 : Now() + c.expires_in, base});
    const size_t before = Refreshes();
    const FreshToken fresh = EnsureFreshToken(util::Context(), base, clock_);
    EXPECT_TRUE(fresh.ok);
    EXPECT_EQ(Refreshes() - before, c.refreshes ? 1u : 0u);
    EXPECT_EQ(fresh.token, c.refreshes ? "renewed" : access);
    if (c.refreshes) {
      auto stored = LoadCredentials();
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->access_token, "renewed");
      EXPECT_EQ(stored->refresh_token, "r2");
      // The reply gives a lifetime, the file keeps a point in time. The fake clock makes the sum
      // exact.
      EXPECT_EQ(stored->expires_at, Now() + 3600);
      EXPECT_EQ(ModeOf(CredentialsPath()), 0600u);
    }
  }
}

TEST_F(CredentialsTest, TheRefreshRequestIsTheRefreshTokenGrant) {
  RouteRefresh({200, R"({"access_token":"renewed","expires_in":60})"});
  // The token contains "&" and "=", which would split the form body if they were not escaped; they
  // arrive as %26 and %3D. An expiry of 1 lies far in the past and forces the refresh.
  Store({"old", "r&1=", 1, platform_.base_url()});
  ASSERT_TRUE(EnsureFreshToken(util::Context(), platform_.base_url(), clock_).ok);
  const auto req = platform_.Requests().at(0);
  EXPECT_EQ(req.body, "client_id=veldrin-cli&grant_type=refresh_token&refresh_token=r%261%3D");
  EXPECT_EQ(req.Header("Content-Type"), "application/x-www-form-urlencoded");
  // The old access token is not sent along: the refresh token in the body is the only proof.
  EXPECT_FALSE(req.HasHeader("Authorization"));
  EXPECT_FALSE(req.HasHeader("Cookie"));
  // The reply named no refresh token: the stored one stays usable.
  EXPECT_EQ(LoadCredentials()->refresh_token, "r&1=");
}

// The login is still valid for an hour, so only its base URL rules it out. Neither token may go to
// another host, and the file stays, since it remains good for the platform it belongs to. An empty
// base URL matches nothing either.
TEST_F(CredentialsTest, CredentialsOfAnotherBaseURLAreNotUsed) {
  Store({"tok", "r", Now() + 3600, "https://api.other.example"});
  const std::string before = FileText();
  EXPECT_FALSE(EnsureFreshToken(util::Context(), platform_.base_url(), clock_).ok);
  EXPECT_FALSE(EnsureFreshToken(util::Context(), "", clock_).ok);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(Refreshes(), 0u);
}

// Having nothing to refresh with is not a failed refresh: no request is made, nothing is logged
// even in debug mode, and refresh_failed stays false.
TEST_F(CredentialsTest, StaleTokenWithoutRefreshTokenGivesNothingQuietly) {
  Store({"tok", "", Now(), platform_.base_url()});
  settings::Settings().debug = true;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(EnsureFreshToken(util::Context(), platform_.base_url(), clock_).ok);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Refreshes(), 0u);
  EXPECT_FALSE(settings::Settings().refresh_failed);
}

// Each reply is tried twice: directly, to see the error text, and through EnsureFreshToken, which
// must turn the error into a missing token, a debug line and the refresh_failed flag. Status 201
// fails too, although it is a success code in general. Control characters from the server are
// shown escaped, so a newline reads \x0a.
TEST_F(CredentialsTest, FailedRefreshSetsTheFlagAndLeavesTheFile) {
  const struct {
    const char* name;
    FakeReply reply;
    const char* error;
  } cases[] = {
      {"refused", {401, "  invalid_grant \n"}, "token refresh refused (status 401): invalid_grant"},
      {"forbidden", {403, "no"}, "token refresh refused (status 403): no"},
      {"bad request", {400, " invalid_grant "}, "token refresh failed (status 400): invalid_grant"},
      {"server error", {502, "upstream details"}, "token refresh failed: server status 502"},
      {"other status", {201, "{}"}, "token refresh failed (status 201): {}"},
      {"empty access token",
       {200, R"({"access_token":"","refresh_token":"x"})"},
       "token refresh reply carries no access token"},
      {"not JSON", {200, "<html>"}, "decode token refresh reply: "},
      {"server text with controls",
       {401, "\x1b]0;x\x07\x1b[2J\nlogin again"},
       "token refresh refused (status 401): \\x1b]0;x\\x07\\x1b[2J\\x0alogin again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, otherwise the flag set by an earlier row would satisfy the check at the
    // end.
    settings::Settings().refresh_failed = false;
    RouteRefresh(c.reply);
    Store({"old", "r1", Now(), platform_.base_url()});
    const std::string before = FileText();
    auto direct = RefreshToken(util::Context(), platform_.base_url(), "r1", clock_);
    ASSERT_FALSE(direct);
    // Only the beginning is compared, because the row for bad JSON ends in the decoder's own
    // words.
    EXPECT_EQ(direct.error().Text().rfind(c.error, 0), 0u) << direct.error().Text();
    settings::Settings().debug = true;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(EnsureFreshToken(util::Context(), platform_.base_url(), clock_).ok);
    const std::string err = ::testing::internal::GetCapturedStderr();
    settings::Settings().debug = false;
    EXPECT_NE(err.find("token refresh failed: "), std::string::npos) << err;
    EXPECT_EQ(err.find("r1"), std::string::npos) << "the refresh token reached the log";
    EXPECT_TRUE(settings::Settings().refresh_failed);
    // The old login stays on disk byte for byte, so a passing server fault does not sign the user
    // out.
    EXPECT_EQ(FileText(), before);
  }
}

// A renewal the folder cannot take is named once and kept for the rest of the process: the
// server has spent the old refresh token. The full disk is a file-size limit in a child process
// (writes past it fail with EFBIG once the limit's signal is ignored, as the program does).
TEST_F(CredentialsTest, ARenewedLoginThatCannotBeSavedIsNamedAndServesTheProcess) {
  RouteRefresh({200, R"({"access_token":"renewed","refresh_token":"rotated","expires_in":3600})"});
  Store({"old", "spent", Now(), platform_.base_url()});
  const std::string before = FileText();
  // The child's standard error goes through this pipe, so the parent can check the warning.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, so the clean-up of the fixture and of the test framework runs in
  // the parent only. Its result travels back as the exit status, because checks failing in the
  // child would not be seen.
  if (child == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    platform::IgnoreFileSizeLimitSignal();
    // Sixteen bytes are fewer than the encoded login needs, so the write fails partway.
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const FreshToken first = EnsureFreshToken(util::Context(), platform_.base_url(), clock_);
    // The second call must give the renewed token again without a request. Reading the file would
    // bring back "old" and send the spent refresh token once more.
    const FreshToken again = EnsureFreshToken(util::Context(), platform_.base_url(), clock_);
    // Loading returns the renewed login kept in memory too, although the file still holds the old
    // one.
    const auto loaded = LoadCredentials();
    const bool ok = first.ok && first.token == "renewed" && again.ok && again.token == "renewed" &&
                    loaded && loaded->refresh_token == "rotated";
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  // Reads until the end of the pipe, which comes only once the parent has closed its own writing
  // end. Reading before waiting also keeps the child from blocking on a full pipe.
  const std::string err = testing::ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << err;
  const std::string head = "Warning: the renewed login could not be saved to " + CredentialsPath() +
                           ": save credentials: ";
  const std::string tail = ": File too large\n";
  // The start and the end of the line are fixed; the words between them are left open.
  EXPECT_EQ(err.substr(0, head.size()), head) << err;
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
  // One line for two calls: the warning is not repeated.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The requests are counted in the parent, where the fake platform keeps running, so the child's
  // refresh is seen here.
  EXPECT_EQ(Refreshes(), 1u);
  EXPECT_EQ(FileText(), before);
  for (const auto& entry : std::filesystem::directory_iterator(home_.Join("config/veldrin"))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".tmp-", 0), std::string::npos)
        << entry.path();
  }
}

// The grant carries the refresh token: a redirect would post it to wherever the reply points.
TEST_F(CredentialsTest, TheRefreshFollowsNoRedirect) {
  FakePlatform other;
  // This server would hand out a valid token, so a followed redirect would show up as a success as
  // well as a connection.
  other.Route("POST", "/x", {FakeReply{200, R"({"access_token":"theirs"})"}});
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    RouteRefresh({status, "", {{"Location", other.base_url() + "/x"}}});
    auto renewed = RefreshToken(util::Context(), platform_.base_url(), "secret", clock_);
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error().Text(),
              fmt::format("refresh token: POST \"{}{}\": the server redirects (status {}) to host "
                          "\"127.0.0.1\"; a request that carries a secret follows no redirect",
                          platform_.base_url(), kTokenPath, status));
  }
  // Checked after the loop, so it covers the five statuses together, also those for which a client
  // would switch to GET and drop the body.
  EXPECT_EQ(other.Connections(), 0u);
}

// A write killed between writing and renaming leaves a temporary file with tokens in it; the
// next save or the logout removes it, but not another run's write in flight.
TEST_F(CredentialsTest, TemporaryFilesLeftByKilledWritesAreRemoved) {
  const std::string dir = home_.Join("config/veldrin");
  const auto now = std::chrono::system_clock::now();
  // Removal needs three things: a name of the full pattern, a regular file, and enough age. The
  // one-minute-old file could belong to a write still going on, so it stays; the ten-minute-old
  // one with the same form of name goes.
  const struct {
    const char* name;
    bool folder;
    std::chrono::minutes age;
    bool removed;
  } files[] = {
      {".tmp-4242-0123456789ab", false, std::chrono::minutes(10), true},
      {".tmp-4243-0123456789ab", false, std::chrono::minutes(1), false},
      {".tmp-notours", false, std::chrono::minutes(10), false},
      {".tmp-4244-0123456789ab.bak", false, std::chrono::minutes(10), false},
      {".tmp-4245-0123456789ab", true, std::chrono::minutes(10), false},
  };
  const std::function<util::Status()> actions[] = {
      [] {
        return SaveCredentials({"a", "r", 0, "https://api.example.test"});
      },
      [] { return DeleteCredentials(); },
  };
  for (const auto& action : actions) {
    // Stored before the leftovers are planted, as a save removes them itself. It also gives the
    // deletion a file to delete.
    Store({"old", "r", 0, "https://api.example.test"});
    for (const auto& f : files) {
      const std::string path = dir + "/" + f.name;
      if (f.folder) {
        std::filesystem::create_directory(path);
      } else {
        home_.WriteFile("config/veldrin/" + std::string(f.name), "{\"refresh_token\":\"left\"}");
      }
      // Set after the file is written, since writing would make it new again.
      ASSERT_TRUE(platform::SetModTime(path, now - f.age));
    }
    ASSERT_TRUE(action());
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      const std::string path = dir + "/" + f.name;
      EXPECT_EQ(std::filesystem::exists(path), !f.removed);
      // Clears away the survivors, so the second action meets only the files planted for it.
      std::filesystem::remove(path);
    }
  }
}

TEST_F(CredentialsTest, TheRefreshReadsOnlyTheTokensAndTheirLifetime) {
  // The scope and the id_token have unexpected types here. As they are not read, they must not
  // make the decoding fail.
  RouteRefresh({200, R"({"access_token":"n","refresh_token":"r2","scope":5,"id_token":[]})"});
  auto creds = RefreshToken(util::Context(), platform_.base_url(), "r", clock_);
  ASSERT_TRUE(creds) << creds.error().Text();
  EXPECT_EQ(creds->access_token, "n");
  EXPECT_EQ(creds->refresh_token, "r2");
}

TEST_F(CredentialsTest, ExpiresInOfZeroOrLessStoresUnknownExpiry) {
  for (const char* reply :
       {R"({"access_token":"n","expires_in":0})", R"({"access_token":"n","expires_in":-3})"}) {
    SCOPED_TRACE(reply);
    // Decoding stops after the first JSON value, so the text behind it does no harm.
    RouteRefresh({200, std::string(reply) + " trailing data is not read"});
    auto creds = RefreshToken(util::Context(), platform_.base_url(), "r", clock_);
    ASSERT_TRUE(creds) << creds.error().Text();
    // Stored as 0 for unknown and not as the current time, which leaves the decision to the
    // token's own "exp" claim on the next use.
    EXPECT_EQ(creds->expires_at, 0);
    EXPECT_EQ(creds->base_url, platform_.base_url());
  }
}

}  // namespace
}  // namespace veldrin::client
