#include "shell/services.h"

#include <cstdio>
#include <cstdlib>

namespace veldrin::shell {

const Services& ServicesOf(const cli::RunContext& run) {
  const auto* services = dynamic_cast<const Services*>(run.services);
  if (services == nullptr) {
    std::fputs("veldrin: a command ran without the program's services\n", stderr);
    std::exit(2);
  }
  return *services;
}

}  // namespace veldrin::shell
