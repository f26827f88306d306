/*
 * Tests the command that prints the client's connection settings as one line of JSON. The tests
 * fill the shared settings object, run RunEndpointConfig into a string stream and compare the text
 * or the parsed document.
 */
#include "client/endpoint_config.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client/guards.h"
#include "client_fixture.h"
#include "shell/build_info.h"

namespace veldrin::client {
namespace {

TEST_F(ClientTest, EndpointConfigurationIsOneSortedCompactLine) {
  settings::ClientSettings& s = settings::Settings();
  s.base_url = "https://api.example.test/base";
  s.access_token = "tok<&>";
  s.timeout = std::chrono::minutes(30);
  // The extra 999 microseconds are cut off, not rounded up: the output says 300000 ms.
  s.idle_timeout = std::chrono::minutes(5) + std::chrono::microseconds(999);
  // The slash at the end is dropped in webUrl. In the same way wsUrl keeps only the host of
  // base_url and replaces /base with its own path.
  env_.Set("VELDRIN_WEB_URL", "https://web.example.test/");
  std::ostringstream out;
  ASSERT_TRUE(RunEndpointConfig(out));
  EXPECT_EQ(out.str(),
            "{\"baseUrl\":\"https://api.example.test/"
            "base\",\"cache\":{\"ttl\":3600},\"clientVersion\":\"" +
                shell::CurrentVersionString() +
                "\",\"expiresAt\":null,\"proxy\":{\"url\":\"\"},"
                "\"timeout\":{\"idleMs\":300000,\"requestMs\":1800000},"
                "\"tls\":{\"insecureSkipVerify\":false},"
                "\"token\":\"tok\\u003c\\u0026\\u003e\",\"version\":1,"
                "\"webUrl\":\"https://web.example.test\",\"wsUrl\":\"wss://api.example.test/v1/"
                "realtime\"}\n");
}

TEST_F(ClientTest, EndpointConfigurationNeedsABaseURLAndALogin) {
  std::ostringstream out;
  // Compared with the guard's own error, so the wording is pinned in one place only.
  EXPECT_EQ(RunEndpointConfig(out).error().Text(), RequireBaseURL().error().Text());
  settings::Settings().base_url = "http://127.0.0.1:1";
  // With a base URL but no token the command still fails, and it must do so before writing
  // anything to the stream.
  EXPECT_FALSE(RunEndpointConfig(out));
  EXPECT_EQ(out.str(), "");
  settings::Settings().access_token = "t";
  settings::Settings().proxy = "socks5://u:p@h:1";
  settings::Settings().skip_tls_verify = true;
  ASSERT_TRUE(RunEndpointConfig(out));
  const auto doc = nlohmann::json::parse(out.str());
  EXPECT_EQ(doc["proxy"]["url"], "socks5://u:p@h:1");
  EXPECT_EQ(doc["tls"]["insecureSkipVerify"], true);
  // An http base gives ws, as https gives wss above, and the port is kept.
  EXPECT_EQ(doc["wsUrl"], "ws://127.0.0.1:1/v1/realtime");
}

TEST(EndpointConfigCommand, IsHiddenUnderItsWord) {
  auto cmd = NewEndpointConfigCommand();
  EXPECT_EQ(cmd->Name(), "endpoints");
  EXPECT_TRUE(cmd->hidden);
  EXPECT_TRUE(cmd->Runnable());
}

}  // namespace
}  // namespace veldrin::client
