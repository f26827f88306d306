#include "selfupdate/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "client/dotenv.h"
#include "fixture.h"
#include "support/fake_platform.h"
#include "support/processes.h"

namespace veldrin::selfupdate {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::FakeReply;

class RegistryTest : public SelfUpdateTest {};

TEST_F(RegistryTest, RegistryGuard) {
  const struct {
    const char* name;
    std::string candidate;
    bool from_override;
    const char* allow;      // nullptr: unset
    const char* permitted;  // nullptr: unset
    std::string want;       // empty: refused
  } cases[] = {
      {"the build's registry", "https://registry.example.test", false, nullptr, nullptr,
       "https://registry.example.test"},
      {"blanks and trailing slashes go", " https://registry.example.test// ", true, nullptr,
       nullptr, "https://registry.example.test"},
      {"host letter case is ignored, a path is kept", "https://Registry.EXAMPLE.test/mirror/", true,
       nullptr, nullptr, "https://Registry.EXAMPLE.test/mirror"},
      {"another port is another registry", "https://registry.example.test:8443", true, nullptr,
       nullptr, ""},
      {"plain http is refused", "http://registry.example.test", true, "1",
       "http://registry.example.test", ""},
      {"user information is refused", "https://u:p@registry.example.test", true, "1",
       "https://u:p@registry.example.test", ""},
      {"no host is refused", "https://", true, "1", "https://", ""},
      {"not a URL", "registry", true, nullptr, nullptr, ""},
      {"custom registry permitted", "https://npm.corp.example/", true, "1",
       "https://npm.corp.example/", "https://npm.corp.example"},
      {"the switch must be exactly 1", "https://npm.corp.example", true, "true",
       "https://npm.corp.example", ""},
      {"the permitted registry must be set", "https://npm.corp.example", true, "1", nullptr, ""},
      {"an empty permitted registry permits nothing", "https://npm.corp.example", true, "1", "",
       ""},
      {"the permitted registry must match exactly", "https://npm.corp.example/other", true, "1",
       "https://npm.corp.example", ""},
      {"only an override may be custom", "https://npm.corp.example", false, "1",
       "https://npm.corp.example", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    c.allow ? env.Set(kAllowCustomRegistryVar, c.allow) : env.Unset(kAllowCustomRegistryVar);
    c.permitted ? env.Set(kPermittedRegistryVar, c.permitted) : env.Unset(kPermittedRegistryVar);
    const auto got = ValidateRegistryURL(services_.build, c.candidate, c.from_override);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << *got;
      EXPECT_NE(got.error().Text().find("\"" + c.candidate.substr(0, 4)), std::string::npos)
          << got.error().Text();
    } else {
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST_F(RegistryTest, RefusalsNameTheCandidateTheBuildsRegistryAndEditionButNoPassword) {
  auto refused = ValidateRegistryURL(services_.build, "https://evil.example/ ", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "refusing the update registry \"https://evil.example/ \": only "
            "https://registry.example.test is used by the test-edition edition (set "
            "VELDRIN_ALLOW_CUSTOM_REGISTRY=1 and VELDRIN_PERMITTED_REGISTRY to use another)");
  auto malformed =
      ValidateRegistryURL(services_.build, "https://user:s3cret@registry.example.test/x@y", true);
  ASSERT_FALSE(malformed);
  EXPECT_EQ(
      malformed.error().Text(),
      "the update registry \"https://***@registry.example.test/x@y\" is not an https URL with "
      "a host and without user information");
}

TEST_F(RegistryTest, ABuildOnALoopbackHttpRegistryUsesItAndNoOtherHttpOne) {
  services_.build.default_registry = "http://127.0.0.1:4873";
  EXPECT_EQ(ResolveUpgradeRegistry(services_.build).value_or("refused"), "http://127.0.0.1:4873");
  const struct {
    const char* candidate;
    bool used;
  } cases[] = {
      {"http://127.0.0.1:4873/", true},
      {"http://127.0.0.1:4874", false},
      {"http://registry.example.test", false},
      {"http://u:p@127.0.0.1:4873", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(ValidateRegistryURL(services_.build, c.candidate, true).has_value(), c.used);
  }
}

TEST_F(RegistryTest, ResolutionTakesTheOverrideFirst) {
  EXPECT_EQ(ResolveUpgradeRegistry(services_.build).value_or("refused"),
            "https://registry.example.test");
  env_.Set(kUpdateRegistryVar, "https://registry.example.test/ ");
  EXPECT_EQ(ResolveUpgradeRegistry(services_.build).value_or("refused"),
            "https://registry.example.test");
  env_.Set(kUpdateRegistryVar, "https://npm.corp.example");
  EXPECT_FALSE(ResolveUpgradeRegistry(services_.build));
  // An empty override is no override.
  env_.Set(kUpdateRegistryVar, "");
  EXPECT_TRUE(ResolveUpgradeRegistry(services_.build));
}

TEST_F(RegistryTest, AnEnvironmentFileCannotOpenTheGuard) {
  env_.Set(kUpdateRegistryVar, "https://npm.corp.example");
  client::ParseDotEnvFile(dir_.WriteFile("guard.env", std::string(kAllowCustomRegistryVar) +
                                                          "=1\n" + kPermittedRegistryVar +
                                                          "=https://npm.corp.example\n"));
  EXPECT_FALSE(ResolveUpgradeRegistry(services_.build));
  env_.Set(kAllowCustomRegistryVar, "1").Set(kPermittedRegistryVar, "https://npm.corp.example");
  EXPECT_EQ(ResolveUpgradeRegistry(services_.build).value_or("refused"),
            "https://npm.corp.example");
}

TEST_F(RegistryTest, EscapePackageName) {
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"@openveld/veldrin", "@openveld%2fveldrin"},
      {"plain-name_1.0~x", "plain-name_1.0~x"},
      {"a$b&c+d:e=f", "a$b&c+d:e=f"},
      {"a b;c,d?e#f%g", "a%20b%3Bc%2Cd%3Fe%23f%25g"},
      {"é", "%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapePackageName(c.name), c.want);
  }
}

TEST_F(RegistryTest, SelfUpdateStatus) {
  const struct {
    const char* current;
    const char* latest;
    const char* want;
  } cases[] = {
      {"dev", "not a version", "upgrade"},
      {"dev", "1.0.0", "upgrade"},
      {"1.0.0", "1.1.0", "upgrade"},
      {"1.2.3", "1.10.0", "upgrade"},
      {"1.0.0", "1.0.0", "up-to-date"},
      {"1.1.0", "1.0.0", "downgrade"},
      {"1.0.0", "2.0.0-beta.1", "up-to-date"},
      {"1.0.0", "banana", "up-to-date"},
      {"", "1.0.0", "install"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.latest);
    EXPECT_EQ(SelfUpdateStatus(c.current, c.latest), c.want);
  }
}

TEST_F(RegistryTest, UpdateNoticeAndItsQuietSwitches) {
  const struct {
    const char* name;
    const char* var;  // nullptr: none set
    const char* value;
    bool shown;
  } cases[] = {
      {"shown", nullptr, nullptr, true},
      {"own switch", kNoUpdateNoticeVar, "1", false},
      {"own switch must be exactly 1", kNoUpdateNoticeVar, "yes", true},
      {"all notices off", "VELDRIN_QUIET", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env;
    if (c.var != nullptr) env.Set(c.var, c.value);
    std::ostringstream err;
    PrintUpdateAvailable(services_.build, "1.0.0", "1.1.0", err);
    EXPECT_EQ(err.str(), c.shown ? "A newer veldrin is available: 1.0.0 -> 1.1.0. Update with: "
                                   "npm install -g @openveld/veldrin@latest\n"
                                 : "");
  }
}

TEST_F(RegistryTest, TheNoticeShowsTheRegistrysTagWithItsControlCharactersEscaped) {
  std::ostringstream err;
  PrintUpdateAvailable(services_.build, "dev", "1.1.0\x1b[2J\r", err);
  EXPECT_EQ(err.str(),
            "A newer veldrin is available: dev -> 1.1.0\\x1b[2J\\x0d. Update with: "
            "npm install -g @openveld/veldrin@latest\n");
}

TEST_F(RegistryTest, UnsupportedBuilds) {
  EXPECT_TRUE(SelfUpgradeSupported(services_.build));
  services_.build.self_upgrade_disabled = true;
  EXPECT_FALSE(SelfUpgradeSupported(services_.build));
  services_.build = Build();
  services_.build.npm_package_name = "";
  EXPECT_FALSE(SelfUpgradeSupported(services_.build));
}

// The lookup against a registry over TLS that the client trusts through the test CA.
class LookupTest : public SelfUpdateTest {
 protected:
  LookupTest() : registry_({.tls = true}) {
    env_.Set("VELDRIN_CA_FILE", registry_.CAFile());
    services_.build.default_registry = registry_.base_url();
    // The real clock: the transport's limits are real time here.
    services_.clock = &platform::SystemClock();
  }
  static constexpr const char* kPath = "/@openveld%2fveldrin";
  FakePlatform registry_;
};

TEST_F(LookupTest, LatestTagOfTheEscapedPackage) {
  registry_.Route("GET", kPath,
                  {{.body = R"({"name":"@openveld/veldrin","dist-tags":{"latest":"1.4.0",)"
                            R"("next":"2.0.0-rc.1"},"versions":{}})"}});
  // Neither the proxy setting nor the environment's proxy applies to the lookup.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());
  env_.Set("HTTPS_PROXY", closed).Set("https_proxy", closed).Set("VELDRIN_PROXY", closed);

  const auto latest = FetchLatestVersion(util::Context(), services_);
  ASSERT_TRUE(latest) << latest.error().Text();
  EXPECT_EQ(*latest, "1.4.0");
  const auto requests = registry_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kPath);
  EXPECT_EQ(requests[0].Header("Accept"), "application/json");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(LookupTest, ARegistryWithAPathKeepsIt) {
  services_.build.default_registry = registry_.base_url() + "/npm/";
  registry_.Route("GET", std::string("/npm") + kPath,
                  {{.body = R"({"dist-tags":{"latest":"1.0.1"}})"}});
  const auto latest = FetchLatestVersion(util::Context(), services_);
  ASSERT_TRUE(latest) << latest.error().Text();
  EXPECT_EQ(*latest, "1.0.1");
}

TEST_F(LookupTest, ATagThatIsNoVersionIsReturnedAsPublished) {
  const struct {
    const char* name;
    const char* body;
    std::string want;
  } cases[] = {
      {"a word", R"({"dist-tags":{"latest":"banana"}})", "banana"},
      {"blanks around a version", R"({"dist-tags":{"latest":" 1.0.0\n"}})", " 1.0.0\n"},
      {"a control character", R"({"dist-tags":{"latest":"1.0.0\u001b[2J"}})", "1.0.0\x1b[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    registry_.Route("GET", kPath, {{.body = c.body}});
    const auto latest = FetchLatestVersion(util::Context(), services_);
    ASSERT_TRUE(latest) << latest.error().Text();
    EXPECT_EQ(*latest, c.want);
  }
}

TEST_F(LookupTest, FailedLookups) {
  const struct {
    const char* name;
    FakeReply reply;
    std::string want;  // the whole error text, or its start when `prefix`
    bool prefix = false;
    int http_status = 0;
  } cases[] = {
      {"not found", {.status = 404, .body = R"({"error":"Not found"})"}, "HTTP 404", false, 404},
      {"server error", {.status = 500, .body = "oops"}, "HTTP 500", false, 500},
      {"a success other than 200",
       {.status = 203, .body = R"({"dist-tags":{"latest":"1.0.0"}})"},
       "HTTP 203",
       false,
       203},
      {"invalid JSON", {.body = "{\"dist-tags\":"}, "unexpected end of JSON input"},
      {"not an object", {.body = "[\"1.0.0\"]"}, "cannot read array as a package document"},
      {"no dist-tags",
       {.body = R"({"name":"x"})"},
       "the registry names no latest version of @openveld/veldrin"},
      {"no latest tag",
       {.body = R"({"dist-tags":{"next":"2.0.0"}})"},
       "the registry names no latest version of @openveld/veldrin"},
      {"empty latest tag",
       {.body = R"({"dist-tags":{"latest":""}})"},
       "the registry names no latest version of @openveld/veldrin"},
      {"dist-tags of the wrong type",
       {.body = R"({"dist-tags":["1.0.0"]})"},
       "dist-tags is not an object"},
      {"latest of the wrong type",
       {.body = R"({"dist-tags":{"latest":1}})"},
       "dist-tags: field latest: cannot read number as text"},
      {"a reply past 1 MiB",
       {.body_size = kMaxRegistryReplyBytes + 100},
       "the registry reply is larger than 1048576 bytes"},
      {"a reply cut short",
       {.body_size = 4096, .truncate = true},
       "read the registry reply: ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    registry_.Route("GET", kPath, {c.reply});
    const auto latest = FetchLatestVersion(util::Context(), services_);
    ASSERT_FALSE(latest) << *latest;
    const std::string text = latest.error().Text();
    if (c.prefix) {
      EXPECT_EQ(text.substr(0, c.want.size()), c.want) << text;
    } else {
      EXPECT_EQ(text, c.want);
    }
    EXPECT_EQ(latest.error().HttpStatus(), c.http_status);
  }
}

TEST_F(LookupTest, AReplyJustAtTheBoundIsRead) {
  std::string body = R"({"dist-tags":{"latest":"1.2.0"},"pad":")";
  body += std::string(kMaxRegistryReplyBytes - body.size() - 2, 'p') + "\"}";
  ASSERT_EQ(body.size(), kMaxRegistryReplyBytes);
  registry_.Route("GET", kPath, {{.body = body}});
  EXPECT_EQ(FetchLatestVersion(util::Context(), services_).value_or("failed"), "1.2.0");
}

TEST_F(LookupTest, ASlowReplyRunsOutOfTime) {
  registry_.Route("GET", kPath, {{.body = R"({"dist-tags":{"latest":"1.4.0"}})", .delay = 1500ms}});
  const auto started = std::chrono::steady_clock::now();
  const auto latest = FetchLatestVersion(
      util::Context().WithDeadline(std::chrono::steady_clock::now() + 200ms), services_);
  ASSERT_FALSE(latest);
  EXPECT_TRUE(latest.error().Is(util::ErrorKind::kTimeout)) << latest.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms);
}

TEST_F(LookupTest, ARedirectIsFollowedOnlyWithinTheRegistry) {
  FakePlatform elsewhere({.tls = true});
  // The CA file names one test CA: the other server's answer is never reached either way.
  elsewhere.Route("GET", "/doc", {{.body = R"({"dist-tags":{"latest":"9.9.9"}})"}});
  registry_.Route("GET", "/moved", {{.body = R"({"dist-tags":{"latest":"1.3.0"}})"}});
  const struct {
    const char* name;
    std::string location;
    std::string want;  // the version, or the start of the error
  } cases[] = {
      {"within the registry", "/moved", "1.3.0"},
      {"to another host", elsewhere.base_url() + "/doc",
       "GET \"" + registry_.base_url() + kPath +
           "\": redirect (status 302): refusing the update "
           "registry \"" +
           elsewhere.base_url() + "/doc\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    registry_.Route("GET", kPath, {{.status = 302, .headers = {{"Location", c.location}}}});
    const auto latest = FetchLatestVersion(util::Context(), services_);
    const std::string got = latest ? *latest : latest.error().Text();
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
  }
  EXPECT_EQ(elsewhere.Connections(), 0u);
}

TEST_F(LookupTest, TheRegistryIsCheckedBeforeAnyRequest) {
  env_.Set(kUpdateRegistryVar, "https://npm.corp.example");
  const auto latest = FetchLatestVersion(util::Context(), services_);
  ASSERT_FALSE(latest);
  EXPECT_TRUE(latest.error().Is(util::ErrorKind::kPermissionDenied));
  EXPECT_EQ(registry_.Connections(), 0u);
}

// The spinner's lines go to a pipe, which counts as no terminal: a plain first line and no
// final one.
class SpinnerLookupTest : public SelfUpdateTest {
 protected:
  SpinnerLookupTest() {
    services_.update.spinner_fd = pipe_.write_end.Get();
    services_.update.spinner_delay = 50ms;
  }
  std::string SpinnerOutput() {
    pipe_.write_end.Reset();
    return testing::ReadAll(pipe_.read_end.Get());
  }
  testing::TestPipe pipe_;
};

TEST_F(SpinnerLookupTest, AQuickLookupShowsNoSpinner) {
  services_.update.lookup = [](const util::Context&) -> util::Result<std::string> {
    return "1.1.0";
  };
  EXPECT_EQ(FetchLatestWithSpinner(util::Context(), services_).value_or("failed"), "1.1.0");
  EXPECT_EQ(SpinnerOutput(), "");
}

TEST_F(SpinnerLookupTest, ASlowLookupShowsTheSpinnerAndRemovesItWithoutAFinalLine) {
  std::atomic<bool> release{false};
  services_.update.lookup = [&release](const util::Context&) -> util::Result<std::string> {
    while (!release) std::this_thread::sleep_for(5ms);
    return util::Failf("registry unreachable");
  };
  std::thread releaser([&release] {
    std::this_thread::sleep_for(300ms);
    release = true;
  });
  const auto latest = FetchLatestWithSpinner(util::Context(), services_);
  releaser.join();
  ASSERT_FALSE(latest);
  EXPECT_EQ(latest.error().Text(), "registry unreachable");
  EXPECT_EQ(SpinnerOutput(), "Checking for a newer veldrin …\n");
}

}  // namespace
}  // namespace veldrin::selfupdate
