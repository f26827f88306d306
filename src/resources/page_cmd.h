#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "resources/names.h"
#include "resources/rest_call.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::resources {

/// The `page` group: stat, list, show, create, publish, rename, and the versions, custom-data and
/// code groups.
std::unique_ptr<cli::Command> NewPageCommand();

struct PageCreateOptions {
  std::string name;
  std::string kind = kDefaultPageKind;
  std::string agent;
  /// Adds the switch key (true) to the body; never sent as false.
  bool spa = false;
};

/// The create body, keys sorted.
nlohmann::ordered_json PageCreateBody(const PageCreateOptions& options);
/// The prefix, the page identifier escaped as one path segment, then the suffix.
std::string PagePath(const std::string& id, const std::string& suffix = "");

util::Status RunPageCreate(const util::Context& ctx, const ResourceIo& io,
                           const PageCreateOptions& options);

}  // namespace veldrin::resources
