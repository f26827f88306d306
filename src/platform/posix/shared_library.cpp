/*
 * Wraps dlopen, dlsym and dlclose in a move-only owner. A null handle marks an object that was
 * moved from, and its destructor then closes nothing.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace veldrin::platform {
namespace {

std::string LoaderError() {
  // dlerror clears its message as it returns it, so each failure can be read once only.
  const char* why = ::dlerror();
  return why != nullptr ? why : "unknown error";
}

}  // namespace

util::Result<SharedLibrary> SharedLibrary::Open(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return util::Failf("load {}: {}", name, LoaderError());
  return SharedLibrary(handle, name);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), name_(std::move(other.name_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    // The library held so far is let go first; without the self-check, a self-move would close the
    // handle and lose it.
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

util::Result<void*> SharedLibrary::Symbol(const std::string& symbol) const {
  ::dlerror();
  void* address = ::dlsym(handle_, symbol.c_str());
  // A symbol whose address is null also ends here, with "unknown error" because the loader
  // reported none.
  if (address == nullptr) return util::Failf("{}: no symbol {}: {}", name_, symbol, LoaderError());
  return address;
}

}  // namespace veldrin::platform
