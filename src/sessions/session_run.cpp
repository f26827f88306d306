/*
 * Creates a session from the command's flags and attachments and, unless told not to wait, follows
 * its work until an end is raised. RunSessionRun sets the order: upload, create, wait for ready,
 * then FollowRun. There the channel's handlers and a watchdog thread share one RunWatch and
 * compete to raise its `done`, while the calling thread waits on it. The first raise decides the
 * result, so a connection lost after a finish does not turn success into an error.
 */
#include "sessions/session_run.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "client/resolve.h"
#include "client/rest_core.h"
#include "sessions/attachments.h"
#include "sessions/event_fields.h"
#include "sessions/event_render.h"
#include "sessions/names.h"
#include "sessions/session_create.h"
#include "settings/log.h"
#include "settings/settings.h"

namespace veldrin::sessions {
namespace {

// Joins the run channel and streams the session's work until the run ends.
util::Status FollowRun(const util::Context& ctx, const RunIo& rt, const std::string& id,
                       bool started_idle) {
  const SessionIo& io = rt.io;
  // The io's clock is dereferenced only when the timings carry none, so one of the two must be
  // set.
  const platform::Clock& clock = rt.timings.clock != nullptr ? *rt.timings.clock : *io.clock;
  // Declared before the channel: its handlers use it until Close has ended the read task.
  RunWatch watch(started_idle);
  auto dialed =
      realtime::DialChannel(ctx, client::WebsocketURL(kRunChannelPath), rt.timings.channel);
  if (!dialed) return util::Wrap(dialed.error(), "connect to the session's channel");
  std::unique_ptr<realtime::ChannelClient> channel = std::move(*dialed);
  channel->OnData(
      [&io](const realtime::JsonRpcMessage& m) { RenderSessionEvent(m, *io.out, *io.err); });
  channel->OnControl([&watch](const realtime::JsonRpcMessage& m) { WatchRunStatus(m, watch); });
  // A loss goes through the same waiter as a finish, so the wait below wakes at once instead of
  // running to its time limit.
  channel->OnLost([&watch] { watch.done.Offer(ChannelEnd::kLost); });

  // Armed before the join goes out, so that an acknowledgement sent at once is seen.
  realtime::Expectation joined = channel->ExpectMethod(kRunJoinedMethod);
  const std::string request_id = NextRequestID(*channel);
  if (auto sent = channel->SendNotification(realtime::NewJoinRequest(id, 0, request_id)); !sent) {
    return util::Wrap(sent.error(), "send the join request");
  }
  auto ack = channel->Wait(joined, rt.timings.join_ack);
  if (!ack) return util::Wrap(ack.error(), "wait for the session to accept the join");
  // A successful wait only means that an answer came; the answer itself may still be a refusal.
  if (JoinRefused(*ack, kRunJoinOkKey)) return util::Failf("the session refused the join");
  *io.err << "Joined the session; following its work\n";

  // Ended with the wait, before the watch goes: a raise after the wait would change nothing.
  std::jthread watchdog;
  // A session that started idle finishes only through the prompt-done notification. The watchdog
  // bounds the wait for it, which would otherwise last for the whole client time-out.
  if (watch.started_idle) {
    // The thread's stop token becomes the sleep's context: on return the jthread requests the stop
    // and joins, so a pending delay need not run out.
    watchdog =
        std::jthread([&watch, &clock, delay = rt.timings.idle_watchdog](std::stop_token stop) {
          RunIdleWatchdog(watch, clock, delay, util::Context(std::move(stop)));
        });
  }
  const util::Duration limit = client::ClientTimeout(settings::Settings().timeout);
  // The limit counts from here, so the time spent on uploading, creating and joining is not taken
  // from it.
  auto ended = watch.done.WaitUntil(clock, clock.Now() + limit, ctx);
  if (!ended) {
    // The end of the command's context is silent; only the client time-out is told.
    const bool context_ended = !ctx.Err(clock.Now());
    if (!context_ended) {
      *io.err << fmt::format("Stopped following the session after {}; it goes on working\n",
                             util::FormatDuration(limit));
    }
    // Both a time-out and an ended context leave with success; only a lost channel fails from here
    // on.
    return {};
  }
  if (*ended == ChannelEnd::kLost) {
    return util::FailKind(util::ErrorKind::kIo,
                          "follow the session: the channel's connection was lost before the run "
                          "finished");
  }
  (void)clock.Sleep(rt.timings.finish_pause, util::Context());
  *io.err << "The session finished its run\n";
  return {};
}

}  // namespace

// Each fallback is the member's own default, so RunOptions stays the one place that sets them: an
// unreadable `ttl` gives 3600, an unreadable `wait` gives true.
RunOptions ReadRunOptions(cli::Command& cmd) {
  const cli::FlagSet& flags = cmd.Flags();
  RunOptions options;
  options.name = flags.GetString("name").value_or(options.name);
  options.instance = flags.GetString("instance").value_or(options.instance);
  options.prompt = flags.GetString("prompt").value_or(options.prompt);
  options.ttl = flags.GetInt("ttl").value_or(options.ttl);
  options.wait = flags.GetBool("wait").value_or(options.wait);
  options.mode = flags.GetString("mode").value_or(options.mode);
  return options;
}

// The timings stay at their defaults, whose null clock makes FollowRun use the io's clock.
RunIo RunIoOf(cli::Command& cmd, const cli::RunContext& run) {
  RunIo rt;
  rt.io = IoOf(cmd, run);
  return rt;
}

// The uploads must be complete, as the body refers to each file by its storage path. Without files
// the attachments key is left out rather than sent as an empty list.
Json BuildRunBody(const RunOptions& options, const std::vector<instances::UploadedFile>& files) {
  Json first = {{"text", options.prompt}};
  if (!files.empty()) {
    Json list = Json::array();
    for (const instances::UploadedFile& file : files) {
      list.push_back({{kRunStorageKey, file.storage_path}, {kRunFileNameKey, file.file_name}});
    }
    first[kRunAttachmentsKey] = std::move(list);
  }
  // A sorted map, so that the members go out in ascending key order.
  std::map<std::string, Json> members;
  members["ttl"] = options.ttl;
  members[kFirstMessageKey] = std::move(first);
  if (!options.name.empty()) members["name"] = options.name;
  if (!options.instance.empty()) members[kRunInstanceKey] = options.instance;
  // The test is on the resolved mode, not on the flag's text.
  if (const std::string mode = ResolveSessionMode(options.mode); !mode.empty()) {
    members["mode"] = mode;
  }
  if (const std::string& env = settings::Settings().session_env_value; !env.empty()) {
    members[kRunEnvironmentKey] = env;
  }
  Json body = Json::object();
  for (auto& [key, value] : members) body[key] = std::move(value);
  return body;
}

// Started idle, the statuses "idle", "running", "idle" raise nothing; the prompt-done notification
// does. Started otherwise, a first "idle" is ignored, and only an "idle" or end status after
// "running" raises the finish.
void WatchRunStatus(const realtime::JsonRpcMessage& message, RunWatch& watch) {
  if (message.method == kRunStatusMethod) {
    if (!message.params) return;
    const std::string status = util::TextMember(*message.params, kRunStatusKey);
    settings::Debugf("run: session status \"{}\"", status);
    if (status == "running") watch.saw_running = true;
    // A session that was idle at the start reports "idle" before it takes up the prompt: only
    // the end of the prompt counts until then.
    if (watch.started_idle && !watch.prompt_done) return;
    if ((status == "idle" || status == kRunEndStatus) && watch.saw_running) {
      watch.done.Offer(ChannelEnd::kFinished);
    }
  } else if (message.method == kRunPromptDoneMethod) {
    settings::Debugf("run: the first prompt is done");
    // Set before the raise, so that a watchdog waking later sees it and leaves. For a session that
    // did not start idle this is only a record; its status still decides.
    watch.prompt_done = true;
    if (watch.started_idle) watch.done.Offer(ChannelEnd::kFinished);
  } else if (message.method == kRunTurnMethod) {
    settings::Debugf("run: the session started a turn");
  }
}

void RunIdleWatchdog(RunWatch& watch, const platform::Clock& clock, util::Duration delay,
                     const util::Context& ctx) {
  if (!clock.Sleep(delay, ctx)) return;
  // A prompt that ends just after this check does no harm, since `done` keeps its first raise.
  if (watch.prompt_done) return;
  settings::Debugf("run: no end of the prompt within {}; taking the run as finished",
                   util::FormatDuration(delay));
  watch.done.Offer(ChannelEnd::kFinished);
}

util::Status RunSessionRun(const util::Context& ctx, const RunIo& rt, cli::Command& cmd,
                           const RunOptions& options) {
  const SessionIo& io = rt.io;
  std::vector<instances::UploadedFile> files;
  // Uploading comes first because the create body needs the storage paths; a failed upload returns
  // before any session is created.
  VELDRIN_TRY(UploadAttachments(ctx, cmd, files, *io.err));
  SessionRecord created;
  if (auto st =
          client::APIDo(ctx, "POST", kSessionsPath, BuildRunBody(options, files),
                        [&created](std::string& body) { return DecodeSession(body, created); });
      !st) {
    return util::Wrap(st.error(), "create session");
  }
  // The ready wait and the join both address the session by this id.
  if (created.id.empty()) return util::Failf("the platform created a session without an id");
  *io.err << fmt::format("Created session {}\n", created.id);
  if (!options.wait) {
    io.Print(EncodeSession(created));
    return {};
  }
  SessionRecord ready;
  VELDRIN_TRY(WaitForSessionReady(ctx, io, created.id, ready));
  // The status comes from the ready record, not from the create reply, and selects which
  // notifications count as the end of the run.
  return FollowRun(ctx, rt, created.id, ready.session_status == "idle");
}

}  // namespace veldrin::sessions
