/*
 * Keeps one settings object for the process, created on first use.
 */
#include "client/settings.h"

namespace veldrin::client {

ClientSettings& Settings() {
  static ClientSettings settings;
  return settings;
}

}  // namespace veldrin::client
