#include "remote/exec.h"

#include <fmt/format.h>

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "client/resolve.h"
#include "net/websocket.h"
#include "platform/atomic_file.h"
#include "platform/job_control.h"
#include "remote/instance_channel.h"
#include "remote/names.h"
#include "remote/terminal.h"
#include "settings/settings.h"
#include "shell/services.h"
#include "util/duration.h"
#include "util/json_writer.h"
#include "util/strings.h"

namespace veldrin::remote {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kMarkerPrefix = "__VELDRIN_EXEC_";
constexpr const char* kFallbackMarkerFormat = "__VELDRIN_EXEC_{}__";
// Runs the quoted command line as the user, with that user's login environment.
constexpr const char* kUserTemplate = "su - {} -c {}";
constexpr const char* kUsageError =
    "usage: veldrin computer exec [instance-id] [-u user] -- <command>";
constexpr int kNormalClosure = 1000;

std::string Normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') out.push_back(text[i]);
  }
  return out;
}

// The end of the body from `from`: the first of the needles found, else the end of the text.
size_t BodyEnd(std::string_view text, size_t from, std::initializer_list<std::string> needles) {
  for (const std::string& needle : needles) {
    if (const size_t at = text.find(needle, from); at != std::string_view::npos) return at;
  }
  return text.size();
}

util::Result<std::string> TerminalID(std::string_view reply) {
  if (auto id = TerminalIdOf(reply)) return std::move(*id);
  return util::Failf("open the remote terminal: no terminal id in the reply {}", reply);
}

}  // namespace

ExecWords ParseExecWords(const std::vector<std::string>& words) {
  ExecWords parsed;
  auto dashes = std::find(words.begin(), words.end(), "--");
  const bool has_dashes = dashes != words.end();
  std::vector<std::string> positional;
  for (auto it = words.begin(); it != dashes; ++it) {
    if ((*it == "-u" || *it == "--user") && std::next(it) != dashes) {
      parsed.user = *++it;
      continue;
    }
    positional.push_back(*it);
  }
  if (!positional.empty()) parsed.instance = positional.front();
  if (has_dashes) {
    parsed.command.assign(std::next(dashes), words.end());
  } else if (positional.size() > 1) {
    parsed.command.assign(positional.begin() + 1, positional.end());
  }
  return parsed;
}

std::string NewOutputMarker() {
  auto bytes = platform::RandomBytes(16);
  if (!bytes) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return fmt::format(kFallbackMarkerFormat, ns.count());
  }
  return std::string(kMarkerPrefix) + util::HexEncode(*bytes) + "__";
}

std::string QuoteForShell(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\"'\"'";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

std::string ExecTypedText(const std::string& command_line, const std::string& user,
                          const std::string& start, const std::string& end) {
  std::string command = command_line;
  if (!user.empty() && user != "root") {
    command = fmt::format(kUserTemplate, user, QuoteForShell(command_line));
  }
  // The end marker is typed in two pieces that the shell joins, so the terminal's echo of this
  // text never holds it; the status line stands on its own line after the command's, which also
  // ends a command that leaves a comment open.
  const size_t half = end.size() / 2;
  return fmt::format("printf '\\n%s\\n' '{}'; {}\nprintf '\\n%s%s:%d\\n' '{}' '{}' \"$?\"\n", start,
                     command, end.substr(0, half), end.substr(half));
}

ExecResult CutExecOutput(std::string_view terminal, const std::string& start,
                         const std::string& end, const std::string& command_line) {
  const std::string text = Normalise(terminal);
  ExecResult result;
  const std::string status_mark = "\n" + end + ":";
  if (const size_t at = text.find(status_mark); at != std::string::npos) {
    const size_t from = at + status_mark.size();
    const std::string_view line =
        util::TrimSpace(std::string_view(text).substr(from, text.find('\n', from) - from));
    int status = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), status);
    if (ec == std::errc() && ptr == line.data() + line.size() && !line.empty()) {
      result.exit_status = status;
    }
  }
  std::string_view body;
  const std::string start_line = "\n" + start + "\n";
  if (const size_t at = text.find(start_line); at != std::string::npos) {
    const size_t from = at + start_line.size();
    body =
        std::string_view(text).substr(from, BodyEnd(text, from, {status_mark, "\n" + end}) - from);
  } else {
    std::string_view rest = text;
    if (const size_t newline = rest.find('\n'); newline != std::string_view::npos) {
      const std::string_view first = rest.substr(0, newline);
      if (first.find(kMarkerPrefix) != std::string_view::npos ||
          first.find(command_line) != std::string_view::npos) {
        rest = rest.substr(newline + 1);
      }
    }
    body = rest.substr(0, BodyEnd(rest, 0, {"\n" + end, end}));
  }
  body = util::TrimSpace(body);
  if (!body.empty()) result.output = std::string(body) + "\n";
  return result;
}

util::Result<ExecResult> RemoteExec(const util::Context& ctx, const std::string& instance,
                                    const std::string& command_line, const std::string& user,
                                    const ExecOptions& options) {
  // The connection ends with the run, closed plainly: the terminal needs no goodbye.
  VELDRIN_TRY_ASSIGN(std::unique_ptr<net::WebSocket> conn,
                     OpenInstanceChannel(ctx, instance, kExecChannel, JoinCheck::kAnyReply));
  VELDRIN_TRY_ASSIGN(const std::string open,
                     util::EncodeJSON(TerminalOpenRequest(kExecCols, kExecRows)));
  if (auto st = conn->WriteText(open); !st) {
    return util::Wrap(st.error(), "open the remote terminal: write");
  }
  auto reply = ReadMessage(ctx, *conn);
  if (!reply) return util::Wrap(reply.error(), "open the remote terminal: read the reply");
  VELDRIN_TRY_ASSIGN(const std::string terminal, TerminalID(*reply));

  const std::string start = options.marker();
  const std::string end = options.marker();
  // The house writer sends bytes that are not UTF-8 as U+FFFD rather than failing on them.
  VELDRIN_TRY_ASSIGN(const std::string input,
                     util::EncodeJSON(TerminalInputNotification(
                         terminal, ExecTypedText(command_line, user, start, end))));
  if (auto st = conn->WriteText(input); !st) {
    return util::Wrap(st.error(), "type the command: write");
  }

  util::Duration limit = options.timeout;
  if (limit <= util::Duration::zero()) {
    limit = client::ClientTimeout(settings::Settings().timeout);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string buffer;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    VELDRIN_TRY(ctx.Err(now));
    if (now >= deadline) {
      return util::FailKind(util::ErrorKind::kTimeout, "no end of the command's output within {}",
                            util::FormatDuration(limit));
    }
    auto message = conn->ReadWithin(options.poll);
    if (!message) {
      if (conn->PeerCloseStatus() == kNormalClosure) break;
      return util::Wrap(message.error(), "read the command's output");
    }
    if (!*message) continue;
    ordered_json frame = ordered_json::parse(**message, nullptr, false);
    if (!frame.is_object()) continue;
    auto method = frame.find("method");
    if (method == frame.end() || !method->is_string()) continue;
    if (*method == kTerminalOutputMethod) {
      const std::optional<std::string_view> data = TerminalOutputOf(frame);
      if (!data) continue;
      const size_t searched = buffer.size() < end.size() ? 0 : buffer.size() - end.size() + 1;
      buffer += *data;
      if (buffer.size() > options.max_output) {
        return util::Failf("the command's output passed the limit of {} bytes", options.max_output);
      }
      // Only the new text can complete the marker: what came before was searched already.
      if (buffer.find(end, searched) != std::string::npos) break;
    } else if (*method == kTerminalEndMethod) {
      break;
    }
  }
  return CutExecOutput(buffer, start, end, command_line);
}

util::Result<int> ComputerExecRun(const util::Context& ctx, const instances::WaitEnv& env,
                                  std::ostream& out, const std::vector<std::string>& words,
                                  const ExecOptions& options) {
  ExecWords parsed = ParseExecWords(words);
  if (parsed.instance.empty()) {
    VELDRIN_TRY_ASSIGN(parsed.instance, instances::EnsureInstanceRunning(ctx, env));
  }
  if (parsed.command.empty()) return util::Failf("{}", kUsageError);
  const std::string command_line = util::Join(parsed.command, " ");
  auto result = RemoteExec(ctx, parsed.instance, command_line, parsed.user, options);
  if (!result) {
    return util::Fail(instances::RequireInstanceRunning(ctx, parsed.instance, result.error())
                          .Wrap(fmt::format("exec on instance {}", parsed.instance)));
  }
  out << result->output;
  out.flush();
  return result->exit_status;
}

util::Status RunComputerExec(cli::Command& cmd, const cli::Args& args, const cli::RunContext& run) {
  if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
    cmd.GetHelpFunc()(cmd, args, run);
    return {};
  }
  instances::WaitEnv env;
  env.err = &cmd.ErrOrStderr();
  if (run.services != nullptr) env.clock = shell::ServicesOf(run).clock;
  VELDRIN_TRY_ASSIGN(const int status, ComputerExecRun(run.ctx, env, cmd.OutOrStdout(), args));
  if (status != 0) platform::ExitNow(status);
  return {};
}

}  // namespace veldrin::remote
