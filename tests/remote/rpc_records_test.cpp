#include "remote/rpc_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veldrin::remote {
namespace {

using nlohmann::ordered_json;

TEST(RPCRecords, WriteTheirMembersWithTheirEmptyRules) {
  RPCRequest request;
  request.id = 3;
  request.method = "session/new";
  EXPECT_EQ(EncodeRPCRequest(request),
            R"({"jsonrpc":"2.0","id":3,"method":"session/new","params":null})");
  request.params = ordered_json{{"b", 1}, {"a", 2}};
  EXPECT_EQ(EncodeRPCRequest(request),
            R"({"jsonrpc":"2.0","id":3,"method":"session/new","params":{"b":1,"a":2}})");

  RPCNotification notification;
  notification.method = "session/cancel";
  EXPECT_EQ(EncodeRPCNotification(notification), R"({"jsonrpc":"2.0","method":"session/cancel"})");
  notification.params = ordered_json::object();
  EXPECT_EQ(EncodeRPCNotification(notification),
            R"({"jsonrpc":"2.0","method":"session/cancel","params":{}})");

  RPCMessage message;
  EXPECT_EQ(EncodeRPCMessage(message), R"({"jsonrpc":"2.0"})");
  message.id = 0;
  message.result = ordered_json::array();
  message.error = RPCError{-32601, "no such method", std::nullopt};
  EXPECT_EQ(
      EncodeRPCMessage(message),
      R"({"jsonrpc":"2.0","id":0,"result":[],"error":{"code":-32601,"message":"no such method"}})");
  message.error->data = "why";
  EXPECT_EQ(
      EncodeRPCMessage(message),
      R"({"jsonrpc":"2.0","id":0,"result":[],"error":{"code":-32601,"message":"no such method","data":"why"}})");
}

TEST(RPCRecords, TextThatIsNotUtf8GoesOutAsReplacementCharacters) {
  RPCRequest request;
  request.id = 1;
  request.method = "fs/write";
  request.params = ordered_json{{"path", "/caf\xe9"}, {"content", "\xff\xfe ok"}};
  EXPECT_EQ(EncodeRPCRequest(request),
            R"({"jsonrpc":"2.0","id":1,"method":"fs/write",)"
            R"("params":{"path":"/caf\ufffd","content":"\ufffd\ufffd ok"}})");

  RPCNotification notification;
  notification.method = "session/cancel";
  notification.params = ordered_json{{"sessionId", "s\xc3"}};
  EXPECT_EQ(EncodeRPCNotification(notification),
            R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s\ufffd"}})");

  RPCMessage message;
  message.error = RPCError{1, "bad \x80", std::nullopt};
  EXPECT_EQ(EncodeRPCMessage(message),
            R"({"jsonrpc":"2.0","error":{"code":1,"message":"bad \ufffd"}})");
}

TEST(RPCRecords, ANumberJSONCannotCarryFailsTheEncoding) {
  RPCRequest request;
  request.method = "m";
  request.params = ordered_json{{"x", std::nan("")}};
  EXPECT_FALSE(EncodeRPCRequest(request));
}

TEST(RPCRecords, DecodeTakesNullAsAbsentAndRefusesWrongTypes) {
  auto full = DecodeRPCMessage(
      R"({"jsonrpc":"2.0","id":7,"method":"m","params":{"z":1,"a":2},"result":null,)"
      R"("error":{"code":5,"message":"bad","data":[1]},"extra":true})");
  ASSERT_TRUE(full) << full.error().Text();
  EXPECT_EQ(full->jsonrpc, "2.0");
  EXPECT_EQ(full->id, 7);
  EXPECT_EQ(full->method, "m");
  ASSERT_TRUE(full->params);
  EXPECT_EQ(full->params->dump(), R"({"z":1,"a":2})");
  EXPECT_FALSE(full->result);
  ASSERT_TRUE(full->error);
  EXPECT_EQ(full->error->code, 5);
  EXPECT_EQ(full->error->message, "bad");
  EXPECT_EQ(full->error->data->dump(), "[1]");

  auto bare = DecodeRPCMessage(R"({"id":null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->id);
  EXPECT_EQ(bare->jsonrpc, "");
  EXPECT_EQ(bare->method, "");

  const char* refused[] = {
      "not json",
      "[1]",
      R"({"id":"1"})",
      R"({"id":1.5})",
      R"({"method":3})",
      R"({"error":"flat"})",
      R"({"error":{"code":"x"}})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    auto decoded = DecodeRPCMessage(text);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().Is(util::ErrorKind::kParse));
  }
}

}  // namespace
}  // namespace veldrin::remote
