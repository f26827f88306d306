#pragma once

#include "util/context.h"

namespace veldrin::cli {

/// The program's services for one run (its clock, its build, its folders), as the entry builds
/// them. The command tree carries them to every hook and action without knowing what they hold;
/// the folder that defines them reads them back (see shell/services.h).
class RunServices {
 public:
  virtual ~RunServices() = default;

 protected:
  RunServices() = default;
  RunServices(const RunServices&) = default;
  RunServices& operator=(const RunServices&) = default;
};

/// What Execute hands the initializers, pre-run hooks, actions and help functions of one run.
struct RunContext {
  /// The run's cancellation as the caller gave it; the tree never cancels it itself.
  util::Context ctx;
  /// The caller's services; none for a tree run on its own.
  const RunServices* services = nullptr;
};

}  // namespace veldrin::cli
