#include "platform/browser.h"

#include <algorithm>
#include <mutex>

#include "platform/env.h"
#include "platform/process.h"

namespace veldrin::platform {
namespace {

// Openers not yet seen to end. Never destroyed: the destructor of a ChildProcess kills a child
// that still runs, and an opener must outlive this process if it is slow (the system reaps it
// then).
struct StartedOpeners {
  std::mutex mu;
  std::vector<ChildProcess> children;
};

StartedOpeners& Openers() {
  static auto* openers = new StartedOpeners();
  return *openers;
}

}  // namespace

BrowserOpener WindowsBrowserOpener() { return {"rundll32", {"url.dll,FileProtocolHandler"}}; }

BrowserOpener DefaultBrowserOpener() { return {"xdg-open", {}}; }

BrowserOpener ChosenBrowserOpener() {
  std::string chosen = GetEnv(kBrowserVar);
  if (chosen.empty()) return DefaultBrowserOpener();
  return {std::move(chosen), {}};
}

util::Status StartBrowserOpener(const BrowserOpener& opener, const std::string& url) {
  auto path = LookPath(opener.program);
  if (!path) return util::Wrap(path.error(), "start the browser");

  SpawnOptions options;
  options.program = opener.program;
  options.args = opener.leading_args;
  options.args.push_back(url);
  // A session of its own: an interrupt at the terminal ends the sign-in, not the browser.
  options.new_session = true;
  options.stdin_mode = Stdio::kNull;
  options.stdout_mode = Stdio::kNull;
  options.stderr_mode = Stdio::kNull;

  StartedOpeners& openers = Openers();
  std::lock_guard lock(openers.mu);
  // Nobody waits for an opener: those that have ended since the last start are reaped here.
  std::erase_if(openers.children, [](ChildProcess& child) {
    auto ended = child.TryWait();
    return !ended || ended->has_value();
  });
  auto child = ChildProcess::Spawn(options);
  if (!child) return util::Wrap(child.error(), "start the browser");
  openers.children.push_back(std::move(*child));
  return {};
}

util::Status OpenBrowser(const std::string& url) {
  return StartBrowserOpener(ChosenBrowserOpener(), url);
}

}  // namespace veldrin::platform
