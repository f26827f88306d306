#include "realtime/keepalive.h"

#include <cmath>
#include <memory>
#include <stop_token>
#include <thread>

#include "net/websocket.h"
#include "realtime/protocol.h"
#include "util/json_writer.h"

namespace veldrin::realtime {
namespace {

using nlohmann::json;
namespace p = protocol;

constexpr util::Duration kDefaultHeartbeat = std::chrono::seconds(25);

MessageWriter WriterOf(net::WebSocket& conn) {
  return [&conn](std::string_view text) { return conn.WriteText(text); };
}

void WriteLocked(const MessageWriter& write, std::mutex& write_lock, const json& message) {
  auto text = util::EncodeJSON(message);
  if (!text) return;
  std::lock_guard lock(write_lock);
  [[maybe_unused]] auto written = write(*text);
}

// An integral value within range is written as an integer, so a millisecond stamp keeps all its
// digits and no fraction.
json AnswerNumber(const json& value) {
  if (value.is_number_integer()) return value;
  const double d = value.get<double>();
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) {
    return json(static_cast<int64_t>(d));
  }
  return value;
}

struct Heartbeat {
  std::mutex stop_mu;
  std::jthread task;
};

}  // namespace

StopFunction StartChannelHeartbeat(net::WebSocket& conn, std::mutex& write_lock,
                                   util::Duration interval, const platform::Clock& clock) {
  return StartChannelHeartbeat(WriterOf(conn), write_lock, interval, clock);
}

StopFunction StartChannelHeartbeat(MessageWriter write, std::mutex& write_lock,
                                   util::Duration interval, const platform::Clock& clock) {
  if (interval == util::Duration::zero()) interval = kDefaultHeartbeat;
  auto beat = std::make_shared<Heartbeat>();
  beat->task =
      std::jthread([write = std::move(write), &write_lock, interval, &clock](std::stop_token stop) {
        const util::Context ctx(std::move(stop));
        while (clock.Sleep(interval, ctx)) {
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              clock.WallNow().time_since_epoch())
                              .count();
          WriteLocked(write, write_lock,
                      {{"jsonrpc", "2.0"},
                       {"method", p::kHeartbeatMethod},
                       {"params", {{p::kHeartbeatTimeKey, static_cast<int64_t>(ms)}}}});
        }
      });
  return [beat] {
    std::lock_guard lock(beat->stop_mu);
    beat->task.request_stop();
    if (beat->task.joinable()) beat->task.join();
  };
}

bool AnswerInstancePing(net::WebSocket& conn, std::mutex& write_lock, const json& message) {
  return AnswerInstancePing(WriterOf(conn), write_lock, message);
}

bool AnswerInstancePing(const MessageWriter& write, std::mutex& write_lock, const json& message) {
  if (!message.is_object()) return false;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string() ||
      method->get<std::string>() != p::kKeepAliveMethod) {
    return false;
  }
  json value = 0;
  if (auto params = message.find("params"); params != message.end() && params->is_object()) {
    if (auto v = params->find(p::kKeepAliveKey); v != params->end() && v->is_number()) {
      value = AnswerNumber(*v);
    }
  }
  WriteLocked(write, write_lock,
              {{"jsonrpc", "2.0"},
               {"method", p::kKeepAliveAnswerMethod},
               {"params", {{p::kKeepAliveAnswerKey, value}}}});
  return true;
}

}  // namespace veldrin::realtime
