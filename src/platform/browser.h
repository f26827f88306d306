#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace veldrin::platform {

/// The program that opens a URL in the user's default browser, and the arguments it takes before
/// the URL.
struct BrowserOpener {
  std::string program;
  std::vector<std::string> leading_args;
};

/// Names another opener program; read from the real environment only.
inline constexpr const char* kBrowserVar = "VELDRIN_BROWSER";

/// The opener of the Windows console the product is written for: rundll32 with url.dll's handler.
BrowserOpener WindowsBrowserOpener();
/// This system's counterpart: xdg-open, with the URL as its only argument.
BrowserOpener DefaultBrowserOpener();
/// VELDRIN_BROWSER when set, as one program name (never split, never given to a shell) that gets
/// the URL as its only argument; else the default opener.
BrowserOpener ChosenBrowserOpener();

/// Starts the opener with the URL as its own last argument, from an argument vector, in a session
/// of its own with its standard streams on /dev/null, and does not wait for it. Only a failure to
/// start it is reported. The child is kept and reaped by the next start once it has ended; one
/// still running when this process ends is left to run.
util::Status StartBrowserOpener(const BrowserOpener& opener, const std::string& url);
/// StartBrowserOpener with the chosen opener.
util::Status OpenBrowser(const std::string& url);

}  // namespace veldrin::platform
