#include "platform/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

namespace veldrin::platform {
namespace {

// The signal handler only writes a byte to this pipe; a thread of ours reads it and calls the
// subscribers, so no subscriber code runs inside the handler.
int g_wake_write = -1;

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_wake_write, &byte, 1);
  errno = saved;
}

class SignalInterrupts final : public Interrupts {
 public:
  std::unique_ptr<InterruptSubscription> Subscribe(std::function<void()> handler) const override;

  void Unsubscribe(int id) const {
    // Held while a handler runs, so that a subscription never ends under its own handler's feet.
    std::lock_guard lock(mu_);
    handlers_.erase(id);
    if (handlers_.empty() && installed_) {
      ::sigaction(SIGINT, &previous_, nullptr);
      installed_ = false;
    }
  }

 private:
  void StartOnce() const {
    if (read_fd_ >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_fd_ = fds[0];
    g_wake_write = fds[1];
    // Lives as long as the process: it only ever waits on the pipe.
    std::thread([this] { Dispatch(); }).detach();
  }

  void Dispatch() const {
    char byte = 0;
    while (true) {
      const ssize_t n = ::read(read_fd_, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(mu_);
      for (auto& [id, handler] : handlers_) handler();
    }
  }

  mutable std::mutex mu_;
  mutable std::map<int, std::function<void()>> handlers_;
  mutable int next_id_ = 0;
  mutable int read_fd_ = -1;
  mutable bool installed_ = false;
  mutable struct sigaction previous_ {};
};

class SignalSubscription final : public InterruptSubscription {
 public:
  SignalSubscription(const SignalInterrupts& source, int id) : source_(source), id_(id) {}
  ~SignalSubscription() override { source_.Unsubscribe(id_); }

 private:
  const SignalInterrupts& source_;
  int id_;
};

std::unique_ptr<InterruptSubscription> SignalInterrupts::Subscribe(
    std::function<void()> handler) const {
  std::lock_guard lock(mu_);
  StartOnce();
  const int id = ++next_id_;
  handlers_[id] = std::move(handler);
  if (!installed_ && read_fd_ >= 0) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previous_);
    installed_ = true;
  }
  return std::make_unique<SignalSubscription>(*this, id);
}

}  // namespace

const Interrupts& SystemInterrupts() {
  // Never destroyed: its dispatch thread is detached and may still run while the process exits.
  static const SignalInterrupts* const source = new SignalInterrupts();
  return *source;
}

}  // namespace veldrin::platform
