/*
 * Lets a test raise interrupts: Subscribe files a handler under a fresh id, Fire runs the handlers
 * in subscription order on the calling thread, and destroying a subscription removes its handler.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/interrupts.h"

namespace veldrin::testing {

/// Interrupts that the test raises by hand.
class FakeInterrupts final : public platform::Interrupts {
 public:
  std::unique_ptr<platform::InterruptSubscription> Subscribe(
      std::function<void()> handler) const override {
    std::lock_guard lock(mu_);
    const int id = ++next_;
    handlers_[id] = std::move(handler);
    return std::make_unique<Subscription>(*this, id);
  }

  /// One interrupt, as the user's Ctrl+C.
  void Fire() const {
    // Held while the handlers run, so a handler must not subscribe, unsubscribe or call
    // Subscribers.
    std::lock_guard lock(mu_);
    for (auto& [id, handler] : handlers_) handler();
  }
  size_t Subscribers() const {
    std::lock_guard lock(mu_);
    return handlers_.size();
  }

 private:
  struct Subscription final : platform::InterruptSubscription {
    Subscription(const FakeInterrupts& owner, int key) : source(owner), id(key) {}
    ~Subscription() override {
      std::lock_guard lock(source.mu_);
      source.handlers_.erase(id);
    }
    // A reference, so the FakeInterrupts must outlive its subscriptions.
    const FakeInterrupts& source;
    int id;
  };
  mutable std::mutex mu_;
  mutable std::map<int, std::function<void()>> handlers_;
  mutable int next_ = 0;
};

}  // namespace veldrin::testing
