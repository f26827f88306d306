/*
 * Decides whether an install or upgrade may go ahead, and keeps marker files that record a value.
 * Both consent functions look for an assumed yes first and then ask if standard error is a
 * terminal. Without one they part ways: an install proceeds unless the environment forbids it,
 * while an upgrade fails. A question passes from Confirm to ConfirmOn, which reads the reply
 * through ReadAnswer.
 */
#include "provision/consent.h"

#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "provision/layout.h"
#include "util/strings.h"

namespace veldrin::provision {
namespace {

// The reader's buffer: an answer longer than this is judged by its first part.
constexpr size_t kAnswerBuffer = 4096;

bool AssumeYes() { return platform::GetEnv(kAssumeYesVar) == "1"; }

}  // namespace

bool MarkerMatches(const std::string& marker_path, const std::string& expected) {
  auto content = platform::ReadWholeFile(marker_path);
  if (!content) return false;
  // Only the expected side is cleaned here, because WriteMarker cleans a value before storing it;
  // trimming takes off the line end it added.
  return util::TrimSpace(*content) == CleanPath(expected);
}

util::Status WriteMarker(const std::string& marker_path, const std::string& value) {
  return platform::WriteFileAtomic(marker_path, CleanPath(value) + "\n",
                                   {.file_mode = 0644, .dir_mode = 0755});
}

util::Status RemoveIfExists(const std::string& path) {
  auto removed = platform::RemoveFile(path);
  if (!removed && removed.error().Is(util::ErrorKind::kNotFound)) return {};
  return removed;
}

bool StderrIsTerminal() { return platform::StderrIsTerminal(); }

util::Result<std::string> ReadAnswer(int in_fd) {
  std::string answer;
  // Stands as the error when input ends before any byte; a failed read replaces it with its own.
  util::Error read_error("end of input");
  bool line_done = false;
  while (answer.size() < kAnswerBuffer) {
    char c;
    auto n = platform::ReadSome(in_fd, &c, 1);
    if (!n) {
      read_error = n.error();
      break;
    }
    if (*n == 0) break;
    answer.push_back(c);
    if (c == '\n') {
      line_done = true;
      break;
    }
  }
  // Bytes already read count as an answer even without a line end, so "y" followed by the end of
  // input is accepted.
  if (answer.empty() && !line_done) return util::Fail(read_error);
  return answer;
}

util::Result<bool> ConfirmOn(int in_fd, int out_fd, const std::string& question) {
  [[maybe_unused]] auto shown = platform::WriteAll(out_fd, question + " [Y/n] ");
  auto answer = ReadAnswer(in_fd);
  if (!answer) {
    return util::Fail(answer.error().Wrap("no answer to the question on standard input"));
  }
  const std::string_view text = util::TrimSpace(*answer);
  // A bare "\n" trims to nothing and means yes, as does "YES\n"; "yep\n" means no.
  return text.empty() || util::EqualFold(text, "y") || util::EqualFold(text, "yes");
}

util::Result<bool> Confirm(const std::string& question) {
  return ConfirmOn(STDIN_FILENO, STDERR_FILENO, question);
}

util::Result<bool> ConfirmInstall(const std::string& name, const std::string& subject) {
  if (AssumeYes()) return true;
  const std::string question = fmt::format("Set up {} at {}?", name, subject);
  // The test is on standard error, where the question appears. Standard input may still be at its
  // end, and then Confirm returns an error, not a yes.
  if (StderrIsTerminal()) return Confirm(question);
  if (platform::GetEnv(kNoAutoInstallVar) == "1") {
    return util::Failf("not setting up {} at {}: there is no terminal to ask on and {} is 1", name,
                       subject, kNoAutoInstallVar);
  }
  // With no terminal and no refusal set, a first install goes ahead unasked.
  return true;
}

util::Result<bool> ConfirmUpgrade(const std::string& name, const std::string& location,
                                  const std::string& target, const std::string& hint) {
  if (AssumeYes()) return true;
  const std::string question = fmt::format("Upgrade {} to {} in {}?", name, target, location);
  if (StderrIsTerminal()) return Confirm(question);
  return util::Failf(
      "{} has an upgrade waiting, but there is no terminal to confirm it on.\n"
      "Set {}=1 to upgrade without a question.\n"
      "Or run: {}",
      name, kAssumeYesVar, hint);
}

}  // namespace veldrin::provision
