/*
 * Lists instances, resumes them, and waits for an instance to run or an operation to finish,
 * through the platform's REST interface. Requests end in client::APIDo, mostly by way of
 * CallDecoded, which passes the reply body to a decoder. Some calls read the reply as an envelope,
 * while those built on CallTyped keep the state as raw JSON for the lenient ParseInstanceState.
 * EnsureInstanceRunning joins listing, resuming and waiting. Both waits share PollEvery, which
 * owns the timing while their poll functions judge the replies.
 */
#include "instances/calls.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iostream>

#include "client/resolve.h"
#include "client/rest_core.h"
#include "instances/names.h"
#include "settings/settings.h"
#include "util/strings.h"
#include "util/url.h"

namespace veldrin::instances {
namespace {

// The comparison is exact, so callers fold the case first: upper case for instance states, lower
// case for operation statuses. The word lists must be written in the same case.
template <size_t N>
bool OneOf(const std::string& word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::ostream& Err(const WaitEnv& env) { return env.err != nullptr ? *env.err : std::cerr; }

// The state as the state readers take it: lenient, unlike the ids around it.
InstanceStateEntry EntryOf(const InstanceStateRef& ref) {
  return {ref.id.empty() ? ref.instance_id : ref.id, ParseInstanceState(ref.state)};
}

// Decodes the whole body as T without an envelope step, so that a record can take its members
// either from data or from the top level.
template <typename T>
util::Status CallTyped(const util::Context& ctx, const std::string& path, T& out) {
  return CallDecoded(ctx, "GET", path, std::nullopt, [&out](std::string_view body) -> util::Status {
    VELDRIN_TRY_ASSIGN(const Json value, ParseReply(body));
    return Decode(value, out);
  });
}

}  // namespace

std::string InstancePath(const std::string& id, const std::string& suffix) {
  // Escaping keeps an id with a slash in one path segment. The suffix is appended as it stands, so
  // it has to bring its own slash.
  return kInstancePrefix + util::PathEscape(id) + suffix;
}

util::Status CallDecoded(const util::Context& ctx, const std::string& method,
                         const std::string& path, const std::optional<Json>& body,
                         const std::function<util::Status(std::string_view)>& decode) {
  return client::APIDo(ctx, method, path, body, decode);
}

bool IsRunningState(std::string_view state) { return OneOf(util::ToUpper(state), kRunningStates); }

bool InstanceStateMatches(std::string_view state) {
  return OneOf(util::ToUpper(state), kResumableStates);
}

util::Result<std::vector<InstanceSummary>> ListInstanceSummaries(const util::Context& ctx) {
  Envelope<InstanceList> reply;
  VELDRIN_TRY(CallEnvelope(ctx, "GET", kInstancesPath, std::nullopt, reply));
  std::vector<InstanceSummary> out;
  for (const Instance& instance : reply.data.instances) {
    if (instance.id.empty()) continue;
    out.push_back({instance.id, instance.state, instance.eip_address});
  }
  return out;
}

std::string GetInstanceState(const util::Context& ctx, const std::string& id) {
  Envelope<Instance> reply;
  // The error is dropped here, so a failed request and an empty state look the same to the caller.
  if (!CallEnvelope(ctx, "GET", InstancePath(id), std::nullopt, reply)) return "";
  return reply.data.state;
}

util::Error RequireInstanceRunning(const util::Context& ctx, const std::string& id,
                                   const util::Error& cause) {
  const std::string state = GetInstanceState(ctx, id);
  // An empty state explains nothing, and a running instance is not what made the operation fail,
  // so the original error says more than an added text would.
  if (state.empty() || IsRunningState(state)) return cause;
  if (InstanceStateMatches(state)) {
    return cause.Wrap(fmt::format(
        "instance {} is not running (state {}); resume it with `veldrin computer resume {}`", id,
        state, id));
  }
  return cause.Wrap(fmt::format("instance {} is in an unexpected state ({})", id, state));
}

std::string InstanceWSURL(const std::string& path,
                          const std::map<std::string, std::vector<std::string>>& query) {
  std::string url = client::WebsocketURL(path);
  if (url.empty()) {
    url = settings::Settings().base_url;
    if (auto at = url.find("https://"); at != std::string::npos) url.replace(at, 8, "wss://");
    if (auto at = url.find("http://"); at != std::string::npos) url.replace(at, 7, "ws://");
    url += path;
  }
  if (query.empty()) return url;
  std::string encoded;
  // A key with several values is repeated, so "a" with 1 and 2 gives "a=1&a=2". A key without
  // values adds nothing.
  for (const auto& [key, values] : query) {
    for (const std::string& value : values) {
      if (!encoded.empty()) encoded += "&";
      encoded += util::QueryEscape(key) + "=" + util::QueryEscape(value);
    }
  }
  return url + "?" + encoded;
}

std::string ParseInstanceState(const Json& raw) {
  if (raw.is_null()) return "";
  if (raw.is_string()) return raw.get<std::string>();
  if (!raw.is_object()) return "";
  // Every member must be a text, not just the state: {"state":"RUNNING","code":1} reads as empty.
  // This also ensures that the get below meets a string.
  for (const auto& [key, value] : raw.items()) {
    if (!value.is_string()) return "";
  }
  const auto it = raw.find("state");
  return it == raw.end() ? "" : it->get<std::string>();
}

util::Result<std::vector<InstanceStateEntry>> ListInstances(const util::Context& ctx) {
  InstanceStateList reply;
  VELDRIN_TRY(CallTyped(ctx, kInstancesPath, reply));
  const std::vector<InstanceStateRef>& list =
      reply.data_instances.empty() ? reply.instances : reply.data_instances;
  std::vector<InstanceStateEntry> out;
  for (const InstanceStateRef& ref : list) {
    InstanceStateEntry entry = EntryOf(ref);
    if (!entry.id.empty()) out.push_back(std::move(entry));
  }
  return out;
}

util::Result<std::string> EnsureInstanceRunning(const util::Context& ctx, const WaitEnv& env) {
  auto listed = ListInstances(ctx);
  if (!listed) return util::Wrap(listed.error(), "list instances");
  // These pointers refer to entries of listed, which must stay unchanged while they are in use.
  std::vector<const InstanceStateEntry*> running;
  for (const InstanceStateEntry& entry : *listed) {
    if (IsRunningState(entry.state)) running.push_back(&entry);
  }
  if (running.size() > 1) {
    Err(env) << fmt::format("{} instances are running; using {}\n", running.size(),
                            running.front()->id);
  }
  if (!running.empty()) return running.front()->id;
  // Reached only when nothing runs. The first resumable entry settles the outcome: if its resume
  // or the wait fails, that error is returned and later entries are not tried.
  for (const InstanceStateEntry& entry : *listed) {
    if (!InstanceStateMatches(entry.state)) continue;
    Err(env) << fmt::format("No instance is running; resuming {}...\n", entry.id);
    if (auto st = client::APIDo(ctx, "POST", InstancePath(entry.id, kResumeSuffix)); !st) {
      return util::Wrap(st.error(), fmt::format("resume instance {}", entry.id));
    }
    VELDRIN_TRY(WaitInstanceState(ctx, env, entry.id));
    return entry.id;
  }
  return util::FailKind(util::ErrorKind::kNotFound,
                        "no running or resumable instance; create one with `veldrin computer "
                        "create`");
}

util::Status PollEvery(const util::Context& ctx, const platform::Clock& clock,
                       util::Duration interval, util::Duration limit, const Poll& poll,
                       const std::function<util::Error()>& timed_out) {
  const util::SteadyTime deadline = clock.Now() + limit;
  for (;;) {
    // The interval counts from the end of the previous poll, so a slow poll delays the next one
    // instead of being followed by it at once. The last sleep is cut to the deadline: with an
    // interval of 3 s, a limit of 10 s and instant polls, polls run at 3, 6 and 9 s and the wait
    // times out at 10 s.
    const util::SteadyTime tick = clock.Now() + interval;
    const util::SteadyTime wake = std::min(tick, deadline);
    if (auto slept = clock.Sleep(wake - clock.Now(), ctx); !slept) return slept;
    // Tested before the deadline, so a cancelled context is reported as such even when the time
    // has run out too.
    if (ctx.Cancelled()) return util::FailKind(util::ErrorKind::kCancelled, "operation cancelled");
    // No poll starts at or after the deadline, so a limit no longer than the interval times out
    // without a single poll.
    if (clock.Now() >= deadline) return util::Fail(timed_out());
    VELDRIN_TRY_ASSIGN(const bool done, poll());
    if (done) return {};
  }
}

util::Status WaitInstanceState(const util::Context& ctx, const WaitEnv& env,
                               const std::string& id) {
  std::ostream& err = Err(env);
  const Poll poll = [&]() -> util::Result<bool> {
    InstanceStateReply reply;
    if (auto st = CallTyped(ctx, InstancePath(id), reply); !st) {
      err << fmt::format("Checking instance {} failed: {}\n", id, st.error().Text());
      return false;
    }
    // The state under data wins; the top-level one is read when data is missing or its state comes
    // out empty.
    std::string state = reply.data ? ParseInstanceState(reply.data->state) : "";
    if (state.empty()) state = ParseInstanceState(reply.state);
    err << fmt::format("Instance {}: {}\n", id, state);
    // States that are neither running nor on the way there also go on, so an instance that never
    // starts is waited for until the limit.
    if (!IsRunningState(state)) return false;
    err << fmt::format("Instance {} is running.\n", id);
    return true;
  };
  return PollEvery(ctx, *env.clock, kInstancePollInterval, kInstanceWaitLimit, poll, [&] {
    return util::Error(fmt::format("instance {} did not start running within {}", id,
                                   util::FormatDuration(kInstanceWaitLimit)),
                       util::ErrorKind::kTimeout);
  });
}

util::Result<Operation> WaitOperation(const util::Context& ctx, const WaitEnv& env,
                                      const std::string& id, util::Duration limit,
                                      Operation* failed) {
  // Replaced before the poll loop and the timeout text use it, so the message names the limit that
  // was applied.
  if (limit == util::Duration::zero()) limit = kOperationDefaultLimit;
  std::ostream& err = Err(env);
  Operation last;
  // Set only when the platform reports a failure word. It lets the code after the wait tell a
  // failed operation from a timeout or a cancellation, which all arrive as errors.
  std::optional<util::Error> failure;
  const Poll poll = [&]() -> util::Result<bool> {
    // Both are new for each poll, so an incomplete reply cannot show values left from an earlier
    // one.
    Json reply;
    Operation op;
    auto st =
        CallDecoded(ctx, "GET", kOperationPrefix + util::PathEscape(id), std::nullopt,
                    [&](std::string_view body) -> util::Status {
                      VELDRIN_TRY_ASSIGN(reply, ParseReply(body));
                      // A null reply is an empty one: no status yet, so the wait goes on.
                      VELDRIN_TRY(RequireObjectOrNull(reply, "operation reply"));
                      // The operation may come under data or bare; when data is null, the outer
                      // object itself is decoded.
                      if (reply.is_object() && reply.contains("data") && !reply["data"].is_null()) {
                        return Decode(reply["data"], op);
                      }
                      return Decode(reply, op);
                    });
    if (!st) {
      err << fmt::format("Checking operation {} failed: {}\n", id, st.error().Text());
      return false;
    }
    err << fmt::format("Operation {}: {}\n", id, op.status);
    const std::string status = util::ToLower(op.status);
    if (OneOf(status, kOperationSuccess)) {
      last = std::move(op);
      return true;
    }
    if (OneOf(status, kOperationFailed)) {
      failure = util::Error(fmt::format("operation {} failed: {}", id,
                                        op.error.empty() ? "no reason given" : op.error));
      last = std::move(op);
      // Unlike a failed request, which answers false, this error makes PollEvery stop at once.
      return util::Fail(*failure);
    }
    // Any other status, the empty one included, counts as still in progress.
    return false;
  };
  auto st = PollEvery(ctx, *env.clock, kOperationPollInterval, limit, poll, [&] {
    return util::Error(
        fmt::format("operation {} did not finish within {}", id, util::FormatDuration(limit)),
        util::ErrorKind::kTimeout);
  });
  if (!st) {
    // After a timeout or a cancellation, the caller's object is left untouched.
    if (failure && failed != nullptr) *failed = last;
    return util::Fail(st.error());
  }
  return last;
}

util::Result<std::string> RequestChannelTicket(const util::Context& ctx) {
  Envelope<ChannelTicket> reply;
  if (auto st = CallEnvelope(ctx, "POST", kChannelTicketPath, std::nullopt, reply); !st) {
    return util::Wrap(st.error(), "request channel ticket");
  }
  // A request can succeed and still carry no ticket; turning that into an error means a successful
  // result is never empty.
  if (reply.data.ticket.empty()) return util::Failf("the platform gave no channel ticket");
  return reply.data.ticket;
}

}  // namespace veldrin::instances
