#pragma once

#include <string>

#include "util/error.h"

namespace veldrin::provision {

/// Set to exactly "1", both consent questions are answered yes without asking.
inline constexpr const char* kAssumeYesVar = "VELDRIN_ASSUME_YES";
/// Set to exactly "1", a first install is refused when there is no terminal to ask on.
inline constexpr const char* kNoAutoInstallVar = "VELDRIN_NO_AUTO_INSTALL";

/// True when the marker file, trimmed, equals the cleaned expected value; an unreadable marker
/// never matches.
bool MarkerMatches(const std::string& marker_path, const std::string& expected);
/// Writes the cleaned value and "\n" atomically (file 0644, folders 0755).
util::Status WriteMarker(const std::string& marker_path, const std::string& value);
/// Removes the file; a missing file is no error.
util::Status RemoveIfExists(const std::string& path);

/// True when standard error is an interactive terminal.
bool StderrIsTerminal();

/// One answer line from the descriptor, read a byte at a time up to and including "\n" (or 4096
/// bytes), so nothing after it is taken. Input that ends or fails before any byte is an error.
util::Result<std::string> ReadAnswer(int in_fd);

/// Asks on standard error and reads one line from standard input: an empty answer, "y" or "yes"
/// (any case) is yes, anything else no. Input that ends before any answer is an error.
util::Result<bool> Confirm(const std::string& question);
/// The same on given descriptors.
util::Result<bool> ConfirmOn(int in_fd, int out_fd, const std::string& question);

/// Consent to a first install of `name` (using `subject`, such as the executable path).
util::Result<bool> ConfirmInstall(const std::string& name, const std::string& subject);
/// Consent to an upgrade; without a terminal it fails with a three-line explanation ending in
/// `hint`, unless consent is assumed.
util::Result<bool> ConfirmUpgrade(const std::string& name, const std::string& location,
                                  const std::string& target, const std::string& hint);

}  // namespace veldrin::provision
