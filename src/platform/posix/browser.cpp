#include "platform/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"

extern char** environ;

namespace veldrin::platform {
namespace {

// posix_spawn objects freed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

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

  std::vector<std::string> words;
  words.push_back(opener.program);
  words.insert(words.end(), opener.leading_args.begin(), opener.leading_args.end());
  words.push_back(url);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // A session of its own: an interrupt at the terminal ends the sign-in, not the browser.
  ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) return util::Fail(util::ErrnoError("start the browser " + *path, rc));

  // Nobody waits for the opener; this reaps it whenever it ends so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

util::Status OpenBrowser(const std::string& url) {
  return StartBrowserOpener(ChosenBrowserOpener(), url);
}

}  // namespace veldrin::platform
