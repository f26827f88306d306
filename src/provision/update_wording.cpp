#include "provision/update_wording.h"

#include <fmt/format.h>

#include "provision/semver.h"

namespace veldrin::provision {
namespace {

constexpr std::string_view kNotInstalled = "(not installed)";

}  // namespace

std::string UpdateStatusWord(std::string_view current, std::string_view latest) {
  if (current.empty()) return "install";
  if (current == "dev") return "upgrade";
  if (current == latest) return "up-to-date";
  const SemVerOrder order = CompareSemVer(current, latest);
  if (!order.ok || order.result == 0) return "up-to-date";
  return order.result < 0 ? "upgrade" : "downgrade";
}

void FormatUpdateNotice(std::ostream& out, std::string_view label, std::string_view current,
                        std::string_view latest, std::string_view status_word) {
  const std::string indent(label.size(), ' ');
  const std::string_view shown = current.empty() ? kNotInstalled : current;
  out << fmt::format("{}: installed {}\n", label, shown);
  out << fmt::format("{}  latest    {}\n", indent, latest);
  if (status_word == "up-to-date") {
    out << fmt::format("{}  already up to date\n", indent);
  } else if (status_word == "downgrade") {
    out << fmt::format("{}  the installed version is newer than the published one\n", indent);
  }
}

}  // namespace veldrin::provision
