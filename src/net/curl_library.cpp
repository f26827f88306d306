#include "net/curl_library.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>
#include <optional>

#include "platform/shared_library.h"

namespace veldrin::net {
namespace {

// The functions of libcurl that the adapters call, resolved together.
struct CurlTable {
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  void (*easy_reset)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
};

struct Loaded {
  util::Status status;
  CurlTable table;
  std::optional<platform::SharedLibrary> library;
};

template <typename F>
util::Status Resolve(const platform::SharedLibrary& lib, const char* name, F*& out) {
  VELDRIN_TRY_ASSIGN(void* address, lib.Symbol(name));
  out = reinterpret_cast<F*>(address);
  return {};
}

util::Status Fill(const platform::SharedLibrary& lib, CurlTable& t) {
  VELDRIN_TRY(Resolve(lib, "curl_global_init", t.global_init));
  VELDRIN_TRY(Resolve(lib, "curl_easy_init", t.easy_init));
  VELDRIN_TRY(Resolve(lib, "curl_easy_setopt", t.easy_setopt));
  VELDRIN_TRY(Resolve(lib, "curl_easy_perform", t.easy_perform));
  VELDRIN_TRY(Resolve(lib, "curl_easy_cleanup", t.easy_cleanup));
  VELDRIN_TRY(Resolve(lib, "curl_easy_reset", t.easy_reset));
  VELDRIN_TRY(Resolve(lib, "curl_easy_getinfo", t.easy_getinfo));
  VELDRIN_TRY(Resolve(lib, "curl_easy_strerror", t.easy_strerror));
  VELDRIN_TRY(Resolve(lib, "curl_slist_append", t.slist_append));
  VELDRIN_TRY(Resolve(lib, "curl_slist_free_all", t.slist_free_all));
  return {};
}

const Loaded& Load() {
  static std::once_flag once;
  // Never unloaded: handles may still be cleaned up while the program's statics go.
  static Loaded* loaded = nullptr;
  std::call_once(once, [] {
    loaded = new Loaded();
    auto lib = platform::SharedLibrary::Open(kCurlLibraryName);
    if (!lib) {
      loaded->status = util::Wrap(lib.error(), "load the network library");
      return;
    }
    if (auto st = Fill(*lib, loaded->table); !st) {
      loaded->status = util::Wrap(st.error(), "load the network library");
      loaded->table = {};
      return;
    }
    loaded->library = std::move(*lib);
  });
  return *loaded;
}

// The table when the library is loaded, else null.
const CurlTable* Table() {
  const Loaded& l = Load();
  return l.status ? &l.table : nullptr;
}

}  // namespace

util::Status LoadCurlLibrary() { return Load().status; }

}  // namespace veldrin::net

// The forwarders, with libcurl's own names and signatures (declared by <curl/curl.h>).
using veldrin::net::Table;

CURLcode curl_global_init(long flags) {
  const auto* t = Table();
  return t != nullptr ? t->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const auto* t = Table();
  return t != nullptr ? t->easy_init() : nullptr;
}

// The signatures are libcurl's, whose last named parameters are enumerations; both fit in an int,
// so they are passed unpromoted and va_start is well defined for them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"

// The one argument after the option is read by the option's type, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const auto* t = Table();
  if (t == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  // curl_off_t is a long where long has 64 bits, so the first two branches may read alike.
  // NOLINTNEXTLINE(bugprone-branch-clone)
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = t->easy_setopt(handle, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    rc = t->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    // Objects, functions and blobs alike travel as pointers.
    rc = t->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) {
  const auto* t = Table();
  return t != nullptr ? t->easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
  if (const auto* t = Table(); t != nullptr) t->easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
  if (const auto* t = Table(); t != nullptr) t->easy_reset(handle);
}

// Every query the adapters make writes through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const auto* t = Table();
  if (t == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return t->easy_getinfo(handle, info, out);
}

#pragma GCC diagnostic pop

const char* curl_easy_strerror(CURLcode code) {
  const auto* t = Table();
  return t != nullptr ? t->easy_strerror(code) : "the network library is not loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto* t = Table();
  return t != nullptr ? t->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto* t = Table(); t != nullptr) t->slist_free_all(list);
}
