#include "remote/shell.h"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <optional>
#include <thread>

#include "net/websocket.h"
#include "platform/stoppable_read.h"
#include "remote/instance_channel.h"
#include "remote/names.h"
#include "remote/ready_check.h"
#include "remote/ssh_names.h"
#include "remote/terminal.h"
#include "util/derived_context.h"
#include "util/json_fields.h"
#include "util/json_writer.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

using instances::Json;

constexpr size_t kInputChunk = 1024;

// How long a whole UTF-8 character whose first byte is `lead` is; 0 for a byte that starts none.
size_t LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

std::optional<Json> ParseObject(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::string MethodOf(const Json& message) { return util::TextMember(message, "method"); }

// Writes one frame; the house writer never fails on the values built here.
util::Status WriteFrame(net::WebSocket& conn, const Json& frame) {
  VELDRIN_TRY_ASSIGN(const std::string text, util::EncodeJSON(frame));
  return conn.WriteText(text);
}

util::Result<std::string> OpenTerminal(net::WebSocket& conn, const ShellOptions& options) {
  if (auto joined = conn.WriteText(EncodeJoinFrame({kJoinFrameType, kShellChannel})); !joined) {
    return tl::unexpected(util::Wrap(joined.error(), "join the terminal channel"));
  }
  if (auto reply = conn.Read(); !reply) {
    return tl::unexpected(util::Wrap(reply.error(), "read the terminal channel's join reply"));
  }
  if (auto sent = WriteFrame(conn, TerminalOpenRequest(options.cols, options.rows, options.user));
      !sent) {
    return tl::unexpected(util::Wrap(sent.error(), "ask for a terminal"));
  }
  auto reply = conn.Read();
  if (!reply) return tl::unexpected(util::Wrap(reply.error(), "read the terminal's reply"));
  if (auto id = TerminalIdOf(*reply)) return std::move(*id);
  return util::Failf("the instance opened no terminal: {}", util::EscapeServerText(*reply));
}

}  // namespace

Json TerminalOpenRequest(int cols, int rows, std::string_view user) {
  Json request = TerminalOpenRequest(cols, rows);
  if (user != "root") {
    request["params"][kTerminalShellKey] = fmt::format(fmt::runtime(kShellTemplate), user);
  }
  return request;
}

size_t CompleteUtf8Length(std::string_view data) {
  // Only the last character can be cut: look back at most three bytes for its first byte.
  for (size_t back = 1; back <= 4 && back <= data.size(); ++back) {
    const auto byte = static_cast<unsigned char>(data[data.size() - back]);
    if (util::IsUtf8Continuation(static_cast<char>(byte))) continue;
    const size_t need = LeadLength(byte);
    return need > back ? data.size() - back : data.size();
  }
  return data.size();
}

ShellEnd ShellOutputTask(net::WebSocket& conn, std::ostream& out, std::ostream& err,
                         const std::function<void()>& stop) {
  while (true) {
    auto text = conn.Read();
    if (!text) return ShellEnd::kLost;
    const std::optional<Json> message = ParseObject(*text);
    if (!message) continue;
    const std::string method = MethodOf(*message);
    if (method == kTerminalOutputMethod) {
      if (const std::optional<std::string_view> data = TerminalOutputOf(*message)) {
        out << *data;
        out.flush();
      }
    } else if (method == kShellExitMethod) {
      err << "The remote shell has exited.\n";
      stop();
      return ShellEnd::kExited;
    }
  }
}

void ShellInputTask(const std::string& terminal_id, std::mutex& write_mu, net::WebSocket& conn,
                    int input_fd, const std::stop_token& stop) {
  char buf[kInputChunk];
  std::string pending;  // the first bytes of a character cut by the last read
  while (true) {
    const size_t room = kInputChunk - pending.size();
    auto n = platform::ReadSomeUntilStopped(input_fd, buf, room, stop);
    if (!n) return;
    const bool at_end = *n == 0;
    pending.append(buf, *n);
    // A character cut by the read goes with the next one; at the end, what is left goes as it is.
    const size_t send = at_end ? pending.size() : CompleteUtf8Length(pending);
    if (send == 0) {
      if (at_end) return;
      continue;
    }
    auto frame = util::EncodeJSON(
        TerminalInputNotification(terminal_id, std::string_view(pending).substr(0, send)));
    pending.erase(0, send);
    if (!frame) continue;
    {
      const std::lock_guard lock(write_mu);
      (void)conn.WriteText(*frame);
    }
    if (at_end) return;
  }
}

util::Status RunComputerShell(const util::Context& ctx, const ShellIo& io,
                              const ShellOptions& options) {
  std::string id = options.id;
  if (id.empty()) {
    VELDRIN_TRY_ASSIGN(id, instances::EnsureInstanceRunning(ctx, io.wait));
  }
  VELDRIN_TRY(CheckInstanceReady(ctx, id));

  // Cancelled by the user's interrupt or by the output task at the terminal's end.
  util::DerivedContext session(ctx);
  const std::unique_ptr<platform::InterruptSubscription> interrupt =
      io.interrupts->Subscribe([&session] { session.Cancel(); });

  auto ticket = instances::RequestChannelTicket(session.ctx());
  if (!ticket) {
    return util::Wrap(instances::RequireInstanceRunning(session.ctx(), id, ticket.error()),
                      "get a ticket for the terminal");
  }
  auto dialled = DialChannelURL(session.ctx(), InstanceChannelURL(id, *ticket));
  if (!dialled) return util::Wrap(dialled.error(), "connect to the terminal channel");
  net::WebSocket& conn = **dialled;
  // Ending the session drops the connection, which also ends a read still waiting in the set-up.
  const std::stop_callback drop(session.ctx().Token(), [&conn] { conn.Shutdown(); });

  VELDRIN_TRY_ASSIGN(const std::string terminal_id, OpenTerminal(conn, options));
  *io.err << fmt::format("Terminal {} open ({}x{}); Ctrl-C ends the session.", terminal_id,
                         options.cols, options.rows)
          << "\n";

  std::mutex write_mu;
  std::atomic<bool> lost{false};
  std::jthread output([&] {
    const ShellEnd end = ShellOutputTask(conn, *io.out, *io.err, [&session] { session.Cancel(); });
    // A read that fails after the session was stopped is the end of the session, not a loss.
    if (end == ShellEnd::kLost) {
      lost = !session.ctx().Token().stop_requested();
      session.Cancel();
    }
  });
  std::jthread input(
      [&] { ShellInputTask(terminal_id, write_mu, conn, io.input_fd, session.ctx().Token()); });

  {
    std::mutex wait_mu;
    std::condition_variable_any wake;
    std::unique_lock lock(wait_mu);
    wake.wait(lock, session.ctx().Token(), [] { return false; });
  }
  const bool was_lost = lost;
  conn.Shutdown();
  output.join();
  input.join();
  if (was_lost) return util::Failf("the connection to the terminal was lost");
  return {};
}

}  // namespace veldrin::remote
