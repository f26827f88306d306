#include "sessions/session_list.h"

#include <fmt/format.h>

#include "client/rest_core.h"
#include "sessions/names.h"
#include "util/url.h"

namespace veldrin::sessions {
namespace {

void AppendFilter(std::string& path, const char* prefix, const std::string& value) {
  if (!value.empty()) path += prefix + util::QueryEscape(value);
}

util::Status GetPage(const util::Context& ctx, const SessionIo& io, const std::string& path,
                     const char* what) {
  ListPage page;
  if (auto st = client::APIDo(ctx, "GET", path, std::nullopt,
                              [&page](std::string& body) { return DecodePage(body, page); });
      !st) {
    return util::Wrap(st.error(), what);
  }
  io.Print(EncodePage(page));
  return {};
}

}  // namespace

std::string SessionListPath(const ListOptions& options) {
  std::string path = fmt::format(kSessionListFormat, options.limit, options.offset);
  AppendFilter(path, kStatusFilter, options.status);
  AppendFilter(path, kAgentFilter, options.agent);
  AppendFilter(path, kInstanceFilter, options.instance);
  return path;
}

std::string SessionEventsPath(const std::string& id, const EventsOptions& options) {
  std::string path =
      fmt::format(kSessionEventsFormat, util::PathEscape(id), options.limit, options.offset);
  AppendFilter(path, kEventTypeFilter, options.type);
  AppendFilter(path, kEventSinceFilter, options.since);
  return path;
}

util::Status RunSessionList(const util::Context& ctx, const SessionIo& io,
                            const ListOptions& options) {
  return GetPage(ctx, io, SessionListPath(options), "list sessions");
}

util::Status RunSessionGet(const util::Context& ctx, const SessionIo& io, const std::string& id) {
  SessionRecord record;
  if (auto st = client::APIDo(ctx, "GET", kSessionPrefix + util::PathEscape(id), std::nullopt,
                              [&record](std::string& body) { return DecodeSession(body, record); });
      !st) {
    return util::Wrap(st.error(), "get session");
  }
  io.Print(EncodeSession(record));
  return {};
}

util::Status RunSessionEvents(const util::Context& ctx, const SessionIo& io, const std::string& id,
                              const EventsOptions& options) {
  return GetPage(ctx, io, SessionEventsPath(id, options), "list session events");
}

}  // namespace veldrin::sessions
