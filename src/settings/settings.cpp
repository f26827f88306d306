/*
 * Holds the process's one settings record, created on first use.
 */
#include "settings/settings.h"

namespace veldrin::settings {

ClientSettings& Settings() {
  static ClientSettings settings;
  return settings;
}

}  // namespace veldrin::settings
