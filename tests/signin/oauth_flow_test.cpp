/*
 * Checks the browser sign-in from the random PKCE texts to the stored credentials. The
 * authorization URL and the callback handler are tested alone first; then whole runs go over real
 * loopback connections, with a browser hook that reads the redirect address and state from the URL
 * and calls back to the flow's own server. The code delivered there is exchanged at a fake
 * platform's token endpoint. Time comes from a fake clock, so timeouts and the server's closing
 * delay pass without real waiting. Later tests call ExchangeCode directly to cover its replies,
 * errors and proxy setting.
 */
#include "signin/oauth_flow.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "net/callback_server.h"
#include "net/http_client.h"
#include "platform/files.h"
#include "signin/oauth_callback.h"
#include "signin_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "util/strings.h"
#include "util/url.h"
#include "util/url_decode.h"

namespace veldrin::signin {
namespace {

using testing::FakePlatform;
using testing::FakeReply;

// Splits at & before decoding, so an encoded & or = inside a value stays part of it. emplace keeps
// the first value of a repeated name, and text that cannot be decoded becomes "?" so that a
// comparison fails visibly.
std::map<std::string, std::string> FormValues(std::string_view encoded) {
  std::map<std::string, std::string> out;
  for (const std::string& pair : util::Split(encoded, '&')) {
    const size_t eq = pair.find('=');
    out.emplace(util::PercentDecode(pair.substr(0, eq), true).value_or("?"),
                util::PercentDecode(pair.substr(eq + 1), true).value_or("?"));
  }
  return out;
}

// A URL that does not parse gives an empty map, so callers test with count or let at throw on the
// missing name.
std::map<std::string, std::string> QueryOf(const std::string& url) {
  auto parsed = util::ParseUrl(url);
  return parsed ? FormValues(parsed->query) : std::map<std::string, std::string>{};
}

struct Answer {
  int status = -1;  // -1: no answer (connection refused or failed)
  std::string body;
  std::string content_type;
};

// A transport failure returns the default Answer with status -1. The shutdown checks rely on this
// to tell a closed server from one that answers with an error status.
Answer Fetch(const std::string& url) {
  auto transport = net::NewCurlTransport(net::TransportOptions{});
  net::HttpRequest req;
  req.url = url;
  auto resp = transport->RoundTrip(req, util::Context());
  if (!resp) return {};
  return {resp->status, resp->body, resp->Header("Content-Type")};
}

// Padding with = is refused too. Empty text passes, so the lengths have to be checked separately.
// The cast is needed because isalnum is undefined for negative char values.
bool IsUrlSafeBase64(const std::string& text) {
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

TEST(Pkce, RandomTextsHaveTheirLengthsAndAlphabet) {
  auto verifier = PkceVerifier();
  auto state = RandomState();
  ASSERT_TRUE(verifier && state);
  EXPECT_EQ(verifier->size(), 64u);
  EXPECT_EQ(state->size(), 22u);
  const std::string challenge = PkceChallenge(*verifier);
  // A SHA-256 digest has 32 bytes: ten groups of three give 40 characters and the remaining two
  // bytes give 3 more, 43 without padding.
  EXPECT_EQ(challenge.size(), 43u);
  for (const std::string& text : {*verifier, *state, challenge}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(IsUrlSafeBase64(text));
  }
  // A second call must give another text; a constant or cached value would pass the length and
  // alphabet checks above.
  EXPECT_NE(*PkceVerifier(), *verifier);
  EXPECT_NE(*RandomState(), *state);
}

TEST(Pkce, ChallengeIsTheUrlSafeSha256OfTheVerifier) {
  // SHA-256("abc") = ba7816bf...15ad.
  EXPECT_EQ(PkceChallenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

TEST(OAuthFlow, AuthorizationURLListsItsParametersInNameOrder) {
  // Fixing the verifier and state makes the whole URL predictable. The verifier itself must not
  // appear in it, just its digest. The space in the state shows up as +, while the colons and
  // slashes of the redirect address are percent-encoded.
  OAuthFlow flow("https://api.example.test", "");
  flow.code_verifier = "abc";
  flow.state = "s t";
  EXPECT_EQ(flow.AuthorizeURL("http://127.0.0.1:4321/callback"),
            "https://api.example.test/oauth/authorize?client_id=veldrin-cli"
            "&code_challenge=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"
            "&code_challenge_method=S256"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Fcallback&response_type=code"
            "&scope=openid+profile+email+offline_access&state=s+t");
}

// --- the callback handler, on its own ---------------------------------------------------------

class RecordingResponder final : public net::CallbackResponder {
 public:
  // Keeps the last reply and counts the calls, so a handler that answered twice would show in
  // sends even though the fields were overwritten.
  util::Status Send(int s, const std::string& type, const std::string& b) override {
    ++sends;
    status = s;
    content_type = type;
    body = b;
    return {};
  }
  int sends = 0;
  int status = 0;
  std::string content_type;
  std::string body;
};

class CallbackHandlerTest : public ::testing::Test {
 protected:
  CallbackHandlerTest() { flow_.state = "S"; }
  RecordingResponder Call(const std::string& target) {
    RecordingResponder r;
    handler_({"GET", target}, r);
    return r;
  }
  // The code, or the error of a refused reply.
  static std::pair<std::string, std::string> Delivered(util::Waiter<util::Result<std::string>>& w) {
    // Three outcomes: nothing delivered gives two empty strings, a code fills the first and a
    // refusal fills the second. The outer dereference reaches the Result, the second one the code
    // inside it.
    auto got = w.TryTake();
    if (!got) return {"", ""};
    return *got ? std::pair{**got, std::string()} : std::pair{std::string(), got->error().Text()};
  }
  OAuthFlow flow_{"https://api.example.test", ""};
  util::Waiter<util::Result<std::string>> result_;
  // Declared after flow_ and result_ because it is given their addresses: members are destroyed in
  // reverse order, so both outlive the handler.
  OAuthCallbackHandler handler_{&flow_, &result_};
};

TEST_F(CallbackHandlerTest, ChecksTheStateFirstThenAnErrorThenTheCode) {
  const std::string mismatch =
      "Sign-in failed: this reply does not belong to the sign-in in progress.\n";
  const std::string mismatch_err = "sign-in reply refused: its state does not match this sign-in";
  const std::string no_code = "Sign-in failed: the reply carries no authorization code.\n";
  const std::string no_code_err = "sign-in reply carries no authorization code";
  // The rows combine faults to fix the order of the checks: a wrong state wins over an error, and
  // an error wins over a code. Of a repeated state the first value counts, so T then S is refused
  // and S then T accepted. The page shows the description, while the returned error also names the
  // error code, with an escape character written out as \x1b. In the last row %2B decodes to a
  // plus and the bare + to a space, giving "a+b c".
  const struct {
    std::string target;
    int status;
    std::string body;  // empty: the success page
    std::string error;
    std::string code;
  } cases[] = {
      {"/callback?code=abc", 400, mismatch, mismatch_err, ""},
      {"/callback?state=wrong&code=abc&error=x", 400, mismatch, mismatch_err, ""},
      {"/callback?state=&code=abc", 400, mismatch, mismatch_err, ""},
      {"/callback?state=T&state=S&code=abc", 400, mismatch, mismatch_err, ""},
      {"/callback?state=S&error=access_denied&error_description=User+said+no&code=abc", 400,
       "Sign-in failed: User said no\n",
       "the platform refused the sign-in: access_denied (User said no)", ""},
      {"/callback?state=S&error=access_denied", 400, "Sign-in failed: \n",
       "the platform refused the sign-in: access_denied ()", ""},
      {"/callback?state=S&error=%1b%5b31m", 400, "Sign-in failed: \n",
       "the platform refused the sign-in: \\x1b[31m ()", ""},
      {"/callback?state=S&code=", 400, no_code, no_code_err, ""},
      {"/callback?state=S", 400, no_code, no_code_err, ""},
      {"/callback?state=S&state=T&code=abc", 200, "", "", "abc"},
      {"/callback?code=a%2Bb+c&state=S", 200, "", "", "a+b c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    util::Waiter<util::Result<std::string>> result;
    // A handler delivers one result in its life, so reusing one across rows would answer "already
    // finished" from the second row on.
    OAuthCallbackHandler fresh{&flow_, &result};
    RecordingResponder r;
    fresh({"GET", c.target}, r);
    EXPECT_EQ(r.sends, 1);
    EXPECT_EQ(r.status, c.status);
    if (c.body.empty()) {
      EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
      EXPECT_NE(r.body.find("You are signed in"), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
      EXPECT_EQ(r.body, c.body);
    }
    const auto [code, error] = Delivered(result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(code, c.code);
  }
}

TEST_F(CallbackHandlerTest, DeliversOnlyTheFirstResult) {
  const std::string finished = "This sign-in has already finished. You can close this window.\n";
  EXPECT_EQ(Call("/callback?state=S&code=first").status, 200);
  RecordingResponder again = Call("/callback?state=S&code=second");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, finished);
  EXPECT_EQ(Call("/callback?state=S&error=late").status, 400);
  const auto [code, error] = Delivered(result_);
  EXPECT_EQ(code, "first");
  EXPECT_EQ(error, "");
  // The late replies must not queue a second result behind the first one.
  EXPECT_FALSE(result_.TryTake());

  // A refusal uses up the sign-in just as a code does: a correct reply that follows it gets the
  // finished page and its code is dropped.
  util::Waiter<util::Result<std::string>> other_result;
  OAuthCallbackHandler other{&flow_, &other_result};
  RecordingResponder r;
  other({"GET", "/callback?state=bad"}, r);
  other({"GET", "/callback?state=S&code=after-error"}, r);
  // r served both calls, so this is the body of the second reply.
  EXPECT_EQ(r.body, finished);
  const auto [late_code, late_error] = Delivered(other_result);
  EXPECT_EQ(late_code, "");
  EXPECT_EQ(late_error, "sign-in reply refused: its state does not match this sign-in");
}

// --- the whole run, over real loopback connections --------------------------------------------

class OAuthRunTest : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    flow_.notices = &notices_;
    flow_.clock = &clock_;
    // Plays the browser. It notes the redirect address and state from the authorization URL and,
    // if callback_query_ is set, fetches the callback before returning. The callback server must
    // therefore already be answering when the flow opens the browser. With an empty
    // callback_query_ nobody replies and the run has to time out.
    flow_.browser = [this](const std::string& url) -> util::Status {
      auth_url_ = url;
      const auto q = QueryOf(url);
      redirect_ = q.count("redirect_uri") ? q.at("redirect_uri") : "";
      state_ = q.count("state") ? q.at("state") : "";
      if (!callback_query_.empty()) {
        std::string query = callback_query_;
        const size_t at = query.find("{state}");
        // The state is random for a run, so it can be filled in just now; 7 is the length of
        // "{state}". A query without the marker is sent as written, which is how a forged or
        // absent state is tested.
        if (at != std::string::npos) query.replace(at, 7, util::QueryEscape(state_));
        browser_saw_ = Fetch(redirect_ + "?" + query);
      }
      return {};
    };
  }
  void RouteToken(FakeReply reply) {
    platform_.Route("POST", client::kTokenPath, {std::move(reply)});
  }
  // The server shuts down on a task of its own: wait (bounded) until it refuses connections.
  bool ServerGone() {
    // Up to 500 tries with 10 ms between them, so about five seconds of real time. The fake clock
    // cannot help here, since the shutdown happens on a real thread.
    for (int i = 0; i < 500; ++i) {
      if (Fetch(redirect_).status == -1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  FakePlatform platform_;
  // Sleeps on this clock block until a test calls Advance, which keeps the callback server in its
  // closing delay for as long as a test wants to look at it.
  testing::FakeClock clock_{testing::FakeSleep::kWaitsForAdvance};
  std::ostringstream notices_;
  // Built from platform_.base_url(), so platform_ has to be declared earlier.
  OAuthFlow flow_{platform_.base_url(), ""};
  std::string callback_query_;  // sent by the browser; "{state}" stands for the flow's state
  std::string auth_url_, redirect_, state_;
  Answer browser_saw_;
};

TEST_F(OAuthRunTest, AnswersThePageAndExchangesTheCodeWithTheVerifier) {
  // The space sent as %20 must arrive decoded at the flow and reach the token endpoint as "the
  // code" again.
  callback_query_ = "code=the%20code&state={state}";
  RouteToken({200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600,)"
                   R"("token_type":"Bearer","scope":"s","id_token":"i"})"});
  auto creds = flow_.Run(util::Context());
  ASSERT_TRUE(creds) << creds.error().Text();
  EXPECT_EQ(creds->access_token, "at");
  EXPECT_EQ(creds->refresh_token, "rt");
  // expires_at is a point in time, so the reply's 3600 seconds are added to the clock's present
  // reading rather than stored as they are.
  EXPECT_EQ(creds->expires_at, 1'800'000'000 + 3600);
  // The login remembers where it was issued; logout sends the revocation to that address and not
  // to the one in the settings.
  EXPECT_EQ(creds->base_url, platform_.base_url());

  // The browser had its page before the flow went on to the token request.
  EXPECT_EQ(browser_saw_.status, 200);
  EXPECT_EQ(browser_saw_.content_type, "text/html; charset=utf-8");
  EXPECT_NE(browser_saw_.body.find("You are signed in"), std::string::npos);

  const auto auth = QueryOf(auth_url_);
  EXPECT_EQ(auth_url_.rfind(platform_.base_url() + "/oauth/authorize?client_id=", 0), 0u);
  EXPECT_EQ(auth.at("code_challenge_method"), "S256");
  // The address is the literal loopback IP, not a host name. The first digit of the port cannot be
  // 0, which rules out a URL built before the real port was known.
  EXPECT_TRUE(
      std::regex_match(redirect_, std::regex(R"(http://127\.0\.0\.1:[1-9][0-9]*/callback)")))
      << redirect_;
  ASSERT_EQ(platform_.Requests().size(), 1u);
  const testing::RecordedRequest token = platform_.Requests()[0];
  EXPECT_EQ(token.Header("Content-Type"), "application/x-www-form-urlencoded");
  const auto form = FormValues(token.body);
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("client_id"), "veldrin-cli");
  EXPECT_EQ(form.at("code"), "the code");
  // OAuth wants the token request to repeat the redirect address of the authorization request
  // exactly.
  EXPECT_EQ(form.at("redirect_uri"), redirect_);
  // Hashing the verifier sent here must give the challenge sent earlier through the browser; this
  // ties both requests to the same run.
  EXPECT_EQ(PkceChallenge(form.at("code_verifier")), auth.at("code_challenge"));
  // Together with the five lookups above, this shows that the form holds no further field.
  EXPECT_EQ(form.size(), 5u);

  EXPECT_EQ(notices_.str(),
            "Opening your browser to sign in to Openveld.\n"
            "If it does not open, visit this URL:\n\n  " +
                auth_url_ +
                "\n\n"
                "Waiting for the sign-in to finish in the browser...\n");

  // The server keeps answering until a second after the code, without delivering anything.
  const Answer late = Fetch(redirect_ + "?code=x&state=" + util::QueryEscape(state_));
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.body, "This sign-in has already finished. You can close this window.\n");
  // Dropping 9 characters removes "/callback" and leaves the server's root, so another path can be
  // tried on the same port.
  EXPECT_EQ(Fetch(redirect_.substr(0, redirect_.size() - 9) + "/favicon.ico").status, 404);
  // Releases the closing delay. Until this call the server goes on answering, and afterwards the
  // shutdown still needs a moment on its own task, hence the polling.
  clock_.Advance(std::chrono::seconds(1));
  EXPECT_TRUE(ServerGone());
}

TEST_F(OAuthRunTest, RefusedCallbackEndsTheRunWithItsErrorAndNoTokenRequest) {
  const struct {
    std::string query;
    std::string error;
  } cases[] = {
      {"code=abc&state=forged", "sign-in reply refused: its state does not match this sign-in"},
      {"code=abc", "sign-in reply refused: its state does not match this sign-in"},
      {"state={state}&error=access_denied&error_description=No",
       "the platform refused the sign-in: access_denied (No)"},
      {"state={state}", "sign-in reply carries no authorization code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    OAuthFlow flow(platform_.base_url(), "");
    flow.notices = &notices_;
    flow.clock = &clock_;
    // The copied hook still captures the fixture, so the redirect address and state of this new
    // flow also land in redirect_ and state_. It reads callback_query_ when called, which is why
    // setting it afterwards works.
    flow.browser = flow_.browser;
    callback_query_ = c.query;
    auto creds = flow.Run(util::Context());
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error().Text(), c.error);
    EXPECT_EQ(browser_saw_.status, 400);
    // The server was shut down before Run returned.
    EXPECT_EQ(Fetch(redirect_).status, -1);
  }
  // The platform counts requests over all rounds, so one check covers every refusal.
  EXPECT_EQ(platform_.Requests().size(), 0u);
}

TEST_F(OAuthRunTest, TimesOutAfterFiveMinutesWithAReminderEveryHalfMinute) {
  // This clock does not wait for Advance: nobody would call it while Run blocks the test, and the
  // run would never end.
  testing::FakeClock fake;
  flow_.clock = &fake;
  auto creds = flow_.Run(util::Context());
  ASSERT_FALSE(creds);
  EXPECT_TRUE(creds.error().Is(util::ErrorKind::kTimeout));
  EXPECT_EQ(creds.error().Text(),
            "the sign-in timed out after 5 minutes without an answer from the browser");
  const std::string text = notices_.str();
  size_t reminders = 0;
  for (size_t at = 0; (at = text.find("Still waiting for the sign-in in the browser...\n", at)) !=
                      std::string::npos;
       ++at) {
    ++reminders;
  }
  // Reminders fall at 30, 60 and so on up to 270 seconds, which makes nine; at 300 the timeout
  // takes the place of a tenth.
  EXPECT_EQ(reminders, 9u);
  util::Duration waited{0};
  for (util::Duration d : fake.Sleeps()) waited += d;
  // The recorded sleeps add up to the full five minutes, so the limit is kept by the clock and not
  // by a real timer.
  EXPECT_EQ(waited, std::chrono::seconds(300));
  EXPECT_EQ(Fetch(redirect_).status, -1);
}

// --- the token exchange -----------------------------------------------------------------------

TEST_F(OAuthRunTest, TokenStatusesSelectTheirErrors) {
  const std::string url = platform_.base_url() + "/oauth/token";
  // A cut after 4096 bytes keeps the 4094 letters and both spaces. Trimming then removes the
  // spaces, so the expected text has 4094 letters; trimming before the cut would leave the spaces
  // in.
  const std::string long_body = std::string(4094, 'x') + "  tail past the cut";
  // 400 has a wording of its own, 401 and 403 share one, and 502 leaves the body out of the
  // message. 418 stands for statuses without special treatment.
  const struct {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {400, " invalid_grant \n",
       "the token endpoint " + url + " rejected the request: invalid_grant"},
      {401, "nope", "the token endpoint " + url + " refused the request (status 401): nope"},
      {403, "", "the token endpoint " + url + " refused the request (status 403): "},
      {502, "bad gateway", "the token endpoint failed with status 502 (" + url + ")"},
      {418, "teapot", "token request failed with status 418 at " + url + ": teapot"},
      {400, long_body,
       "the token endpoint " + url + " rejected the request: " + std::string(4094, 'x')},
  };
  // Run is not called here, so the verifier for the exchange is set by hand.
  flow_.code_verifier = "v";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    RouteToken({c.status, c.body});
    auto creds = flow_.ExchangeCode(util::Context(), "code", "http://127.0.0.1:1/callback");
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error().Text(), c.error);
  }
}

TEST_F(OAuthRunTest, TokenReplyGivesTheCredentials) {
  // A missing, zero or negative lifetime gives expires_at 0 instead of a time already past. Text
  // after the JSON object is ignored. An absent and an empty access token fail alike, and a field
  // of the wrong type fails the decode even for scope, which the credentials checked here do not
  // show.
  const struct {
    std::string body;
    int64_t expires_at;  // -1: the exchange fails
    std::string error_start;
  } cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", 1'800'000'000 + 3600, ""},
      {R"({"access_token":"a","expires_in":0})", 0, ""},
      {R"({"access_token":"a","expires_in":-5})", 0, ""},
      {R"({"access_token":"a"} and more)", 0, ""},
      {R"({"access_token":"","refresh_token":"r"})", -1, "the token endpoint "},
      {R"({"refresh_token":"r"})", -1, "the token endpoint "},
      {R"({"access_token":"a","expires_in":"soon"})", -1, "decode the token reply: "},
      {R"({"access_token":"a","scope":5})", -1, "decode the token reply: "},
      {"<html>", -1, "decode the token reply: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    RouteToken({200, c.body});
    auto creds = flow_.ExchangeCode(util::Context(), "code", "http://127.0.0.1:1/callback");
    if (c.expires_at < 0) {
      ASSERT_FALSE(creds);
      EXPECT_EQ(creds.error().Text().rfind(c.error_start, 0), 0u) << creds.error().Text();
      continue;
    }
    ASSERT_TRUE(creds) << creds.error().Text();
    EXPECT_EQ(creds->access_token, "a");
    EXPECT_EQ(creds->expires_at, c.expires_at);
  }
}

TEST_F(OAuthRunTest, TokenRequestTakesTheFlowsProxySetting) {
  // Routed once for all rows; the same reply serves each row that gets through.
  RouteToken({200, R"({"access_token":"a"})"});
  const struct {
    std::string proxy;
    bool reaches;
  } cases[] = {
      {"", true},
      // A SOCKS address without a port fails the request; it never goes direct.
      {"socks5://no-port-here", false},
      // A setting of another kind is not used.
      {"ftp://127.0.0.1:" + std::to_string(testing::ClosedPort()), true},
      {"socks5://127.0.0.1:" + std::to_string(testing::ClosedPort()), false},
      {"http://127.0.0.1:" + std::to_string(testing::ClosedPort()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    flow_.proxy = c.proxy;
    auto creds = flow_.ExchangeCode(util::Context(), "code", "http://127.0.0.1:1/callback");
    // The platform is up in all rows, so a failure shows that the request really went to the
    // configured proxy and did not fall back to a direct connection.
    EXPECT_EQ(creds.has_value(), c.reaches);
    if (!c.reaches) {
      EXPECT_EQ(creds.error().Text().rfind("token request: ", 0), 0u);
    }
  }
}

TEST_F(OAuthRunTest, TokenTransportErrorKeepsItsCause) {
  OAuthFlow flow("http://127.0.0.1:" + std::to_string(testing::ClosedPort()), "");
  auto creds = flow.ExchangeCode(util::Context(), "code", "http://127.0.0.1:1/callback");
  ASSERT_FALSE(creds);
  // Compares just the start: the port is picked at run time and the cause after the URL depends on
  // the system.
  EXPECT_EQ(creds.error().Text().rfind("token request: POST \"http://127.0.0.1:", 0), 0u)
      << creds.error().Text();
}

// --- the callback server ----------------------------------------------------------------------

}  // namespace
}  // namespace veldrin::signin
