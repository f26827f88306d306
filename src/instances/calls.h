#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "instances/records.h"
#include "platform/clock.h"
#include "util/context.h"
#include "util/duration.h"
#include "util/error.h"

namespace veldrin::instances {

/// What a wait needs beside its context: the clock it waits on and the stream of its progress
/// lines (standard error in the commands).
struct WaitEnv {
  const platform::Clock* clock = &platform::SystemClock();
  std::ostream* err = nullptr;
};

inline constexpr util::Duration kInstancePollInterval = std::chrono::seconds(5);
inline constexpr util::Duration kInstanceWaitLimit = std::chrono::seconds(300);
inline constexpr util::Duration kOperationPollInterval = std::chrono::seconds(3);
inline constexpr util::Duration kOperationDefaultLimit = std::chrono::seconds(600);

/// The single-instance path: the prefix, the id escaped as one segment, then `suffix`.
std::string InstancePath(const std::string& id, const std::string& suffix = "");

/// Sends the request and reads a successful reply as an envelope of `T`; the request's error comes
/// back unchanged.
template <typename T>
util::Status CallEnvelope(const util::Context& ctx, const std::string& method,
                          const std::string& path, const std::optional<Json>& body,
                          Envelope<T>& out);
// The untyped part of CallEnvelope, so that the REST core stays out of this header.
util::Status CallDecoded(const util::Context& ctx, const std::string& method,
                         const std::string& path, const std::optional<Json>& body,
                         const std::function<util::Status(std::string_view)>& decode);
template <typename T>
util::Status CallEnvelope(const util::Context& ctx, const std::string& method,
                          const std::string& path, const std::optional<Json>& body,
                          Envelope<T>& out) {
  return CallDecoded(ctx, method, path, body,
                     [&out](std::string_view text) { return DecodeEnvelope(text, out); });
}

/// Upper-cased, "RUNNING" or "ACTIVE".
bool IsRunningState(std::string_view state);
/// Upper-cased, one of the resumable words; false for the empty text and the running words.
bool InstanceStateMatches(std::string_view state);

/// The user's instances with an id, in list order; a reply without instances gives none.
util::Result<std::vector<InstanceSummary>> ListInstanceSummaries(const util::Context& ctx);
/// The instance's state as the platform writes it; empty on any failure.
std::string GetInstanceState(const util::Context& ctx, const std::string& id);
/// Explains a failed operation on the instance by its state: a resumable instance is named as not
/// running, any other state but running as unexpected; an unknown or running state gives the cause
/// back unchanged.
util::Error RequireInstanceRunning(const util::Context& ctx, const std::string& id,
                                   const util::Error& cause);
/// The WebSocket URL of an instance channel at `path`, with the query in form encoding, keys
/// sorted; a base URL that does not parse has its scheme replaced as text.
std::string InstanceWSURL(const std::string& path,
                          const std::map<std::string, std::vector<std::string>>& query);

/// A state member as the tolerant reader takes it: a text, or an object of texts with a `state`
/// member; anything else is the empty text.
std::string ParseInstanceState(const Json& raw);
/// The user's instances as (id, state), from `data.instances` when it is not empty, else from the
/// top-level `instances`; entries without `id` take `instance_id`, and those with neither are left
/// out. The request's error comes back unchanged; a member of another type than its record says
/// (only `state` is read leniently) fails the decode.
util::Result<std::vector<InstanceStateEntry>> ListInstances(const util::Context& ctx);
/// The instance to work on: the first running one (a notice when several run); else the first
/// resumable one, resumed and waited for; else the no-instance error.
util::Result<std::string> EnsureInstanceRunning(const util::Context& ctx, const WaitEnv& env);
/// Polls the instance every 5 seconds, up to 300 seconds, until it runs. A reply that does not
/// decode is a failed poll.
util::Status WaitInstanceState(const util::Context& ctx, const WaitEnv& env, const std::string& id);
/// Polls the operation every 3 seconds until its status is a success word (the operation comes
/// back) or a failure word (an error naming its id and error text; the operation is also stored
/// in `failed` when given). A limit of 0 means 600 seconds.
util::Result<Operation> WaitOperation(const util::Context& ctx, const WaitEnv& env,
                                      const std::string& id, util::Duration limit,
                                      Operation* failed = nullptr);

/// One poll of a wait: true ends the wait with success, false goes on, an error ends it. A poll
/// whose request fails reports that itself and answers false: a failed poll never ends a wait.
using Poll = std::function<util::Result<bool>()>;
/// Polls every `interval`, the first poll one interval after the start, until a poll ends the
/// wait, the context ends (its error) or `limit` has passed between two polls (`timed_out`). A
/// poll in progress is never cut short by the limit.
util::Status PollEvery(const util::Context& ctx, const platform::Clock& clock,
                       util::Duration interval, util::Duration limit, const Poll& poll,
                       const std::function<util::Error()>& timed_out);

/// A new ticket for an instance channel, asked anew on every call; an empty ticket is an error.
util::Result<std::string> RequestChannelTicket(const util::Context& ctx);

}  // namespace veldrin::instances
