/*
 * Plays the server end of an instance's JSON-RPC channel for tests. A POST to the ticket path
 * mints a numbered ticket, and a text on an added channel path goes through Impl::Answer, which
 * files it as a join or a message and returns the texts to send back. These callbacks run on the
 * platform's connection threads, so the state they share with the test sits in Impl behind one
 * mutex. AddInstance and DialedTickets go through a plain pointer to the FakePlatform, which must
 * still exist when they are called.
 */
#include "support/fake_instance_channel.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "instances/names.h"
#include "remote/names.h"
#include "support/fake_computer.h"
#include "util/url.h"

namespace veldrin::testing {

// Held by shared_ptr so that the platform's callbacks can keep weak references: one that fires
// after the owner is gone gets a 500 or no answer instead of touching freed state.
struct FakeInstanceChannel::Impl {
  mutable std::mutex mu;
  std::string join_reply = nlohmann::json{{"type", remote::kJoinAckType}}.dump();
  std::map<std::string, Handler> handlers;
  std::vector<std::string> tickets;
  std::vector<std::string> joins;
  std::vector<nlohmann::json> messages;
  std::vector<std::string> channel_paths;

  std::vector<std::string> Answer(const std::string& text) {
    // With exceptions off, bad JSON parses to a discarded value, which is not an object, so such
    // text is neither recorded nor answered.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return {};
    Handler handler;
    {
      std::lock_guard lock(mu);
      // A join is told by its content, not its place, so one sent again later is recorded and
      // acknowledged as well.
      if (message.value("type", "") == remote::kJoinFrameType && message.contains("channel")) {
        joins.push_back(message.value("channel", ""));
        return {join_reply};
      }
      // Recorded before the handler lookup, so Messages() also shows methods that nobody handles.
      messages.push_back(message);
      auto it = handlers.find(message.value("method", ""));
      if (it == handlers.end()) return {};
      handler = it->second;
    }
    // Runs on a copy and outside the lock, so a handler may call Handle or Messages here without
    // deadlocking.
    return handler(message);
  }
};

FakeInstanceChannel::FakeInstanceChannel(FakePlatform& platform)
    : impl_(std::make_shared<Impl>()), platform_(&platform) {
  std::weak_ptr<Impl> weak = impl_;
  platform.Handle("POST", instances::kChannelTicketPath, [weak](const RecordedRequest&) {
    auto impl = weak.lock();
    if (!impl) return FakeReply{500, "{}"};
    std::string ticket;
    {
      std::lock_guard lock(impl->mu);
      // Numbered under the same lock as the push, so concurrent requests get different tickets.
      ticket = fmt::format("ticket-{}", impl->tickets.size() + 1);
      impl->tickets.push_back(ticket);
    }
    nlohmann::json data = {{"ticket", ticket}, {"expires_in", 60}};
    return PlatformOk(data);
  });
}

FakeInstanceChannel::~FakeInstanceChannel() = default;

void FakeInstanceChannel::AddInstance(const std::string& instance_id) {
  const std::string path =
      fmt::format(fmt::runtime(remote::kInstanceChannelPattern), util::PathEscape(instance_id));
  {
    // Kept in escaped form, as DialedTickets compares it with the raw request path.
    std::lock_guard lock(impl_->mu);
    impl_->channel_paths.push_back(path);
  }
  std::weak_ptr<Impl> weak = impl_;
  FakeChannelOptions options;
  options.answer = [weak](const std::string& text) {
    auto impl = weak.lock();
    return impl ? impl->Answer(text) : std::vector<std::string>{};
  };
  platform_->Channel(path, std::move(options));
}

// The text is sent as it is, so kCloseNormally here closes the connection in place of an
// acknowledgement.
void FakeInstanceChannel::JoinReply(std::string text) {
  std::lock_guard lock(impl_->mu);
  impl_->join_reply = std::move(text);
}

void FakeInstanceChannel::Handle(const std::string& method, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[method] = std::move(handler);
}

void FakeInstanceChannel::Answer(const std::string& method, const nlohmann::json& result) {
  Handle(method, [result](const nlohmann::json& message) -> std::vector<std::string> {
    // The caller's id is echoed; a message without one gets a null id.
    return {Result(message.value("id", nlohmann::json()), result)};
  });
}

void FakeInstanceChannel::Terminal(
    std::function<std::vector<std::string>(const std::string& typed)> run) {
  Answer(remote::kTerminalOpenMethod, {{remote::kTerminalIDKey, "term-1"}});
  // Input gets no JSON-RPC result of its own. If `run` returns "ok" and then kCloseNormally, the
  // client sees one output notification and then the close.
  Handle(remote::kTerminalInputMethod, [run](const nlohmann::json& message) {
    const nlohmann::json params = message.value("params", nlohmann::json::object());
    std::vector<std::string> out;
    for (std::string& piece : run(params.value(remote::kTerminalDataKey, ""))) {
      if (piece == kCloseNormally || piece.starts_with("{")) {
        out.push_back(std::move(piece));
      } else {
        out.push_back(
            Notification(remote::kTerminalOutputMethod,
                         {{remote::kTerminalIDKey, "term-1"}, {remote::kTerminalDataKey, piece}}));
      }
    }
    return out;
  });
}

std::vector<std::string> FakeInstanceChannel::Tickets() const {
  std::lock_guard lock(impl_->mu);
  return impl_->tickets;
}

std::vector<std::string> FakeInstanceChannel::DialedTickets() const {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(impl_->mu);
    // Copied first, so this lock is not held while the platform takes its own.
    paths = impl_->channel_paths;
  }
  std::vector<std::string> out;
  for (const RecordedRequest& request : platform_->Requests()) {
    if (std::find(paths.begin(), paths.end(), request.path) == paths.end()) continue;
    const std::string key = std::string(remote::kTicketQueryKey) + "=";
    const size_t at = request.target.find(key);
    if (at == std::string::npos) {
      // An empty entry keeps one result per request even when the ticket is absent.
      out.emplace_back();
      continue;
    }
    const size_t start = at + key.size();
    // For "/c?ticket=ticket-1&x=2" start is 10 and '&' is at 18, giving 8 characters. Without '&'
    // the count is huge and substr stops at the end.
    out.push_back(request.target.substr(start, request.target.find('&', start) - start));
  }
  return out;
}

std::vector<std::string> FakeInstanceChannel::Joins() const {
  std::lock_guard lock(impl_->mu);
  return impl_->joins;
}

std::vector<nlohmann::json> FakeInstanceChannel::Messages() const {
  std::lock_guard lock(impl_->mu);
  return impl_->messages;
}

std::string FakeInstanceChannel::Result(const nlohmann::json& id, const nlohmann::json& result) {
  // nlohmann::json turns a brace list of pairs that start with strings into an object.
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump();
}

std::string FakeInstanceChannel::Error(const nlohmann::json& id, int code,
                                       const std::string& message) {
  return nlohmann::json{
      {"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}
      .dump();
}

std::string FakeInstanceChannel::Notification(const std::string& method,
                                              const nlohmann::json& params) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump();
}

}  // namespace veldrin::testing
