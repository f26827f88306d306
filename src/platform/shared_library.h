#pragma once

#include <string>

#include "util/error.h"

namespace veldrin::platform {

/// A shared library loaded at run time, its functions bound on their first call as the loader
/// binds those of the libraries a program is linked against; unloaded when the object goes.
class SharedLibrary {
 public:
  /// Loads the library by its file name (searched as the system's loader searches).
  static util::Result<SharedLibrary> Open(const std::string& name);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  /// The address of the symbol, or an error naming it and the library.
  util::Result<void*> Symbol(const std::string& symbol) const;

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

  void* handle_ = nullptr;
  std::string name_;
};

}  // namespace veldrin::platform
