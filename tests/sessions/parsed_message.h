#pragma once

#include <gtest/gtest.h>

#include <string>

#include "realtime/messages.h"

namespace veldrin::sessions {

/// A message as the channel's read loop hands it to a handler: parsed from this frame text.
inline realtime::JsonRpcMessage ParsedMessage(const std::string& frame_text) {
  auto frame = realtime::ParseChannelMessage(frame_text);
  EXPECT_TRUE(frame) << frame_text;
  auto message = realtime::ParseChannelRPC(*frame);
  EXPECT_TRUE(message) << frame_text;
  return *message;
}

}  // namespace veldrin::sessions
