/*
 * Runs the agent's requests and responses over one AgentConnection. Setup requests go through
 * Exchange, which blocks the calling thread and reads until the matching id comes, under a read
 * deadline that is cleared on the way out. AgentPrompt works differently: a second thread reads
 * and renders without a deadline while the caller waits for the response or an interrupt. The two
 * read paths must not run at once on one connection, since each drops responses whose id is not
 * its own.
 */
#include "remote/acp_session.h"

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "net/websocket.h"
#include "remote/acp_names.h"
#include "remote/instance_channel.h"
#include "remote/names.h"
#include "remote/rpc_records.h"
#include "settings/log.h"
#include "util/waiter.h"

namespace veldrin::remote {
namespace {

using nlohmann::ordered_json;

// Also the mark by which IsPromptInterrupted knows the error, so no other cancelled error may use
// this text.
constexpr const char* kPromptInterruptedText = "prompt interrupted";
constexpr const char* kInterruptNotice = "Interrupted: asked the agent to stop.\n";
constexpr const char* kEmptyPromptText = "nothing to send: give a prompt text or a file";

// How one request waits for its response beside the shared rules.
struct WaitRules {
  /// Fails once this many messages came without the response; 0: no limit.
  int message_limit = 0;
  /// Notifications move the deadline on, and session updates are shown when `show_history`.
  bool load = false;
  // Has effect only together with `load`; `out` and `err` must then be set, since Exchange
  // dereferences them.
  bool show_history = false;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

util::Error AgentFailure(std::string_view what, const RPCError& error) {
  return util::Error(fmt::format("{}: agent error {}: {}", what, error.code, error.message));
}

// Sends an encoded frame; a frame that could not be encoded fails the same way.
util::Status SendFrame(AgentConnection& conn, const util::Result<std::string>& frame) {
  if (!frame) return util::Fail(frame.error());
  return conn.Send(*frame);
}

// Clears the read deadline when the request's wait returns, however it returns.
struct DeadlineReset {
  // Without the reset a left-over deadline would close the connection up to 30 seconds later,
  // possibly in the middle of a prompt, whose reader sets none of its own.
  AgentConnection& conn;
  ~DeadlineReset() { conn.SetReadDeadline(std::nullopt); }
};

// Sends the request and waits at most 30 seconds for its response (load moves the deadline on);
// the response's result, null when it has none.
util::Result<ordered_json> Exchange(AgentConnection& conn, const char* method, ordered_json params,
                                    std::string_view what, const WaitRules& rules = {}) {
  RPCRequest request;
  request.id = conn.NextID();
  request.method = method;
  request.params = std::move(params);
  if (auto sent = SendFrame(conn, EncodeRPCRequest(request)); !sent) {
    return util::Wrap(sent.error(), fmt::format("send {}", what));
  }
  const platform::Clock& clock = conn.Clock();
  conn.SetReadDeadline(clock.Now() + acp::kResponseWait);
  DeadlineReset reset{conn};
  for (int count = 1;; ++count) {
    auto text = conn.Read();
    if (!text) return util::Wrap(text.error(), fmt::format("wait for {}", what));
    auto message = DecodeRPCMessage(*text);
    if (!message) {
      settings::Debugf("acp: skipped a message that does not decode: {}", *text);
    } else if (message->id == request.id) {
      if (message->error) return util::Fail(AgentFailure(what, *message->error));
      // A response without a result is still a success; the callers that need a value reject the
      // null when they decode it.
      return message->result.value_or(nullptr);
    } else if (rules.load && !message->id) {
      // A notification at second 20 moves the end of the wait from second 30 to second 50.
      // Undecodable messages and responses to other requests do not move it.
      conn.SetReadDeadline(clock.Now() + acp::kResponseWait);
      if (message->method == acp::kUpdateMethod && rules.show_history) {
        RenderSessionUpdate(message->params.value_or(nullptr), true, *rules.out, *rules.err);
      }
    }
    // Skipped messages count too. The check follows the match, so with a limit of 100 a response
    // that is the hundredth message is still accepted.
    if (rules.message_limit > 0 && count >= rules.message_limit) {
      return util::Failf("{}: no response within {} messages", what, rules.message_limit);
    }
  }
}

}  // namespace

util::Result<std::unique_ptr<AgentConnection>> AgentSessionConnect(const util::Context& ctx,
                                                                   const std::string& instance_id,
                                                                   const platform::Clock& clock) {
  // The channel's dial logs its URL with the ticket masked.
  VELDRIN_TRY_ASSIGN(auto ws,
                     OpenInstanceChannel(ctx, instance_id, kAcpChannel, JoinCheck::kAcknowledged));
  settings::Debugf("acp: joined the agent channel of {}", instance_id);
  // The connection keeps a reference to the clock, so the clock must outlive it.
  auto conn = std::make_unique<AgentConnection>(std::move(ws), clock);
  conn->StartKeepAlive(acp::kKeepAliveInterval);
  return conn;
}

util::Status AgentInitialize(AgentConnection& conn) {
  VELDRIN_TRY(Exchange(conn, acp::kInitializeMethod, InitializeParams(), "initialize"));
  settings::Debugf("acp: agent initialised");
  return {};
}

util::Result<std::string> AgentNewSession(AgentConnection& conn) {
  VELDRIN_TRY_ASSIGN(const ordered_json result,
                     Exchange(conn, acp::kNewSessionMethod, NewSessionParams(), "new session"));
  auto id = DecodeNewSessionResult(result);
  if (!id) return util::Wrap(id.error(), "new session");
  return id;
}

util::Result<std::vector<SessionRef>> AgentListSessions(AgentConnection& conn) {
  WaitRules rules;
  rules.message_limit = acp::kListSessionsMessageLimit;
  VELDRIN_TRY_ASSIGN(
      const ordered_json result,
      Exchange(conn, acp::kListSessionsMethod, ListSessionsParams(), "list sessions", rules));
  auto sessions = DecodeSessionListResult(result);
  if (!sessions) return util::Wrap(sessions.error(), "list sessions");
  return sessions;
}

util::Status AgentLoadSession(AgentConnection& conn, const std::string& session_id,
                              bool show_history, std::ostream& out, std::ostream& err) {
  WaitRules rules;
  rules.load = true;
  rules.show_history = show_history;
  rules.out = &out;
  rules.err = &err;
  // Exchange shows the history as its notifications arrive; the response only marks the end, and
  // its result is dropped.
  VELDRIN_TRY(Exchange(conn, acp::kLoadSessionMethod, LoadSessionParams(session_id), "load session",
                       rules));
  return {};
}

util::Error PromptInterrupted() {
  return util::Error(kPromptInterruptedText, util::ErrorKind::kCancelled);
}

bool IsPromptInterrupted(const util::Error& err) {
  // An error that has a cause is not recognised, whatever its text and kind.
  return err.Cause() == nullptr && err.Kind() == util::ErrorKind::kCancelled &&
         err.Message() == kPromptInterruptedText;
}

namespace {

// The prompt's streams while its reader and the interrupt may both write to them.
struct LockedStreams {
  std::ostream* out;
  std::ostream* err;
  std::mutex* lock;
};

util::Status WaitResult(AgentConnection& conn, int64_t id, const LockedStreams& streams) {
  for (;;) {
    auto text = conn.Read();
    if (!text) return util::Wrap(text.error(), "wait for the prompt's result");
    auto message = DecodeRPCMessage(*text);
    if (!message) {
      settings::Debugf("acp: skipped a message that does not decode: {}", *text);
      continue;
    }
    if (!message->id) {
      if (message->method == acp::kUpdateMethod) {
        // The lock is held for the whole rendering, so the interrupt notice cannot land inside a
        // tool line.
        std::unique_lock<std::mutex> lock;
        if (streams.lock != nullptr) lock = std::unique_lock(*streams.lock);
        RenderSessionUpdate(message->params.value_or(nullptr), false, *streams.out, *streams.err);
      }
      continue;
    }
    // Such a response may be a late answer to an earlier request, say a session list given up
    // after 100 messages.
    if (*message->id != id) continue;
    if (message->error) return util::Fail(AgentFailure("prompt", *message->error));
    // The stop reason is only logged: a response without an error is a success whatever the reason
    // says, even with no result at all.
    std::string reason;
    if (message->result && message->result->is_object()) {
      const auto it = message->result->find("stopReason");
      if (it != message->result->end() && it->is_string()) reason = it->get<std::string>();
    }
    settings::Debugf("acp: prompt ended: {}", reason);
    return {};
  }
}

}  // namespace

util::Status AgentPrompt(const util::Context& ctx, AgentConnection& conn,
                         const std::string& session_id, const std::string& text,
                         const std::vector<instances::UploadedFile>& files, const AgentIo& io) {
  const ordered_json blocks = BuildPromptBlocks(text, files);
  if (blocks.empty()) return util::Failf(kEmptyPromptText);

  // The prompt ends early on the user's interrupt or when the caller's context ends.
  std::stop_source interrupted;
  // The context and the user's interrupt feed one stop source. Both are hooked up before the send,
  // so an interrupt while the prompt is being written still reaches the wait below.
  std::stop_callback on_cancel(ctx.Token(), [&interrupted] { interrupted.request_stop(); });
  const auto watch = io.interrupts->Subscribe([&interrupted] { interrupted.request_stop(); });

  RPCRequest request;
  request.id = conn.NextID();
  request.method = acp::kPromptMethod;
  request.params = PromptParams(session_id, blocks);
  if (auto sent = SendFrame(conn, EncodeRPCRequest(request)); !sent) {
    return util::Wrap(sent.error(), "send prompt");
  }

  // These two are declared before the thread that refers to them, and the join after it.
  // Destruction runs in reverse, so the reader has ended before they go, on each return path.
  std::mutex output_lock;
  util::Waiter<util::Status> outcome;
  std::thread reader([&conn, &outcome, &io, &output_lock, id = request.id] {
    outcome.Offer(WaitResult(conn, id, {io.out, io.err, &output_lock}));
  });
  // The reader reads the connection the prompt was given: it must be done before this returns.
  struct Join {
    std::thread& reader;
    ~Join() { reader.join(); }
  } join{reader};

  auto finished = outcome.Wait(util::Context(interrupted.get_token()));
  if (finished) return *finished;

  // As a notification it has no id and gets no answer. The prompt ends even if it cannot be sent,
  // so the status is dropped.
  RPCNotification cancel;
  cancel.method = acp::kCancelMethod;
  cancel.params = CancelParams(session_id);
  (void)SendFrame(conn, EncodeRPCNotification(cancel));
  {
    std::lock_guard lock(output_lock);
    *io.err << kInterruptNotice;
  }
  const platform::Clock& clock = conn.Clock();
  // A deadline of now makes the watch mark the connection expired and close it, which ends the
  // reader's pending read. The connection cannot be used for another prompt after that.
  conn.SetReadDeadline(clock.Now());
  if (!outcome.WaitUntil(clock, clock.Now() + acp::kInterruptGrace)) {
    // A read that the deadline did not end ends with the socket.
    conn.Shutdown();
  }
  // Returned even when the response arrived during the grace time: once the wait was cut short,
  // the outcome is an interrupt.
  return util::Fail(PromptInterrupted());
}

}  // namespace veldrin::remote
