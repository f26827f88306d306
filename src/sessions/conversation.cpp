#include "sessions/conversation.h"

#include <fmt/format.h>

#include <mutex>

#include "client/resolve.h"
#include "realtime/messages.h"
#include "sessions/attachments.h"
#include "sessions/event_fields.h"
#include "sessions/names.h"
#include "sessions/update_events.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "util/derived_context.h"

namespace veldrin::sessions {
util::Result<std::string> SessionChannelURL(const char* path) {
  std::string url = client::WebsocketURL(path);
  if (url.empty()) {
    return util::Failf("the session channel's URL cannot be made from the configured base URL");
  }
  return url;
}

RealtimeIo RealtimeIoOf(cli::Command& cmd, const cli::RunContext& run) {
  RealtimeIo rt;
  rt.io = IoOf(cmd, run);
  return rt;
}

util::Status JoinRealtimeSession(realtime::ChannelClient& client, const std::string& session_id,
                                 util::Duration ack_timeout) {
  const std::string id = NextRequestID(client);
  // Armed before the request goes out, so that an acknowledgement sent at once is kept.
  realtime::Expectation ack = client.ExpectMethod(kConversationJoinedMethod);
  if (auto sent = client.SendNotification(
          realtime::NewJoinRequest(session_id, kConversationClientValue, id));
      !sent) {
    return util::Wrap(sent.error(), "send the join request");
  }
  auto answer = client.Wait(ack, ack_timeout);
  if (!answer) return util::Wrap(answer.error(), "wait for the join to be acknowledged");
  if (JoinRefused(*answer, kConversationJoinAcceptedKey)) {
    return util::Failf("the session refused the join");
  }
  return {};
}

util::Status RunRealtimeConversation(const util::Context& ctx, const RealtimeIo& rt,
                                     const std::string& session_id, const std::string& text,
                                     const std::vector<instances::UploadedFile>& attachments,
                                     bool no_wait) {
  VELDRIN_TRY_ASSIGN(const std::string url, SessionChannelURL(kConversationPath));
  // Declared in the reverse of the order they are undone: the client closes first, then the
  // interrupt subscription ends, then the context is cancelled.
  util::DerivedContext derived(ctx);
  const std::unique_ptr<platform::InterruptSubscription> interrupt =
      rt.interrupts->Subscribe([&derived] { derived.Cancel(); });
  ConversationSignals signals;
  std::mutex output_mu;  // the read task's output and the notices share the streams
  const auto notice = [&](const std::string& line) {
    std::lock_guard lock(output_mu);
    *rt.io.err << line << "\n";
  };

  auto dialed = realtime::DialChannel(derived.ctx(), url, rt.timings.channel);
  if (!dialed) return util::Wrap(dialed.error(), "connect to the session's channel");
  realtime::ChannelClient& client = **dialed;
  // The handlers go in before the join, so that every message of this connection reaches them.
  client.OnControl(
      [&signals](const realtime::JsonRpcMessage& m) { WatchConversationStatus(m, signals); });
  client.OnData([&](const realtime::JsonRpcMessage& m) {
    std::lock_guard lock(output_mu);
    PrintUpdateEvent(m, *rt.io.out, *rt.io.err);
  });
  client.OnLost([&signals] { signals.done.Offer(ChannelEnd::kLost); });

  if (auto joined = JoinRealtimeSession(client, session_id, rt.timings.join_ack); !joined) {
    return util::Wrap(joined.error(), "join the session");
  }
  notice(fmt::format("Joined session {}.", session_id));

  std::vector<nlohmann::json> parts;
  parts.reserve(attachments.size());
  for (const instances::UploadedFile& file : attachments) {
    parts.push_back({{kPartNameKey, file.file_name}, {kPartStorageKey, file.storage_path}});
  }
  realtime::Expectation accepted = client.ExpectMethod(kPromptAcceptedMethod);
  if (auto sent = client.SendNotification(
          realtime::NewTextRequest(session_id, text, NextRequestID(client), parts));
      !sent) {
    return util::Wrap(sent.error(), "send the prompt");
  }
  if (auto ack = client.Wait(accepted, rt.timings.prompt_ack); !ack) {
    return util::Wrap(ack.error(), "wait for the prompt to be accepted");
  }
  signals.accepted = true;

  if (no_wait) {
    notice("Prompt sent.");
    {
      std::lock_guard lock(output_mu);
      // A generic object, not a record: it prints with sorted keys, and as a table under "table".
      nlohmann::json summary = nlohmann::json::object();
      summary[kSummarySessionKey] = session_id;
      summary["status"] = kSummaryStatus;
      summary["message"] = kSummaryMessage;
      rt.io.Print(summary);
    }
    if (auto left =
            client.SendNotification(realtime::NewLeaveRequest(session_id, NextRequestID(client)));
        !left) {
      settings::Debugf("session: the leave request was not sent: {}", left.error());
    }
    // Gives the leave a moment on the wire before the close frame follows it.
    (void)rt.io.clock->Sleep(rt.timings.leave_pause, derived.ctx());
    return {};
  }

  notice("Waiting for the session's answer (Ctrl+C stops waiting; the session goes on)...");
  const util::Duration limit = client::ClientTimeout(settings::Settings().timeout);
  auto ended = signals.done.WaitUntil(*rt.io.clock, rt.io.clock->Now() + limit, derived.ctx());
  if (ended && *ended == ChannelEnd::kLost) {
    return util::Failf("the session channel's connection was lost while waiting for the answer");
  }
  if (ended) {
    notice("The session is idle again.");
  } else if (ended.error().Is(util::ErrorKind::kCancelled)) {
    notice("Stopped waiting; the session goes on.");
  } else {
    notice(
        fmt::format("Stopped waiting after {}; the session goes on.", util::FormatDuration(limit)));
  }
  (void)client.SendNotification(realtime::NewLeaveRequest(session_id, NextRequestID(client)));
  return {};
}

util::Status RunSessionPrompt(const util::Context& ctx, const RealtimeIo& rt, cli::Command& cmd,
                              const cli::Args& args) {
  std::vector<instances::UploadedFile> files;
  VELDRIN_TRY(UploadAttachments(ctx, cmd, files, *rt.io.err));
  return RunRealtimeConversation(ctx, rt, args.at(0), args.at(1), files,
                                 cmd.Flags().BoolValue("no-wait"));
}

util::Status RunSessionChat(const util::Context& ctx, const RealtimeIo& rt, cli::Command& cmd,
                            const cli::Args& args) {
  const std::string text = cmd.Flags().StringValue("prompt");
  std::vector<instances::UploadedFile> files;
  VELDRIN_TRY(UploadAttachments(ctx, cmd, files, *rt.io.err));
  return RunRealtimeConversation(ctx, rt, args.at(0), text, files,
                                 cmd.Flags().BoolValue("no-wait"));
}

}  // namespace veldrin::sessions
