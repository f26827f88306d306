#pragma once

#include <array>
#include <string_view>

namespace veldrin::instances {

// The platform's cloud-computer paths, relative to the API base URL. Ids are appended escaped as
// one path segment. FakePlatform serves the same texts.

/// GET lists the user's instances; POST creates one.
inline constexpr const char* kInstancesPath = "/v1/computer/instances";
/// One instance: the prefix, the escaped id, then an action suffix or nothing.
inline constexpr const char* kInstancePrefix = "/v1/computer/instances/";
inline constexpr const char* kResumeSuffix = "/resume";
inline constexpr const char* kRebootSuffix = "/reboot";
inline constexpr const char* kReleaseSuffix = "/release";
inline constexpr const char* kWakeupSuffix = "/wakeup";
inline constexpr const char* kSuspendSuffix = "/suspend";
inline constexpr const char* kUpgradeSuffix = "/upgrade";
/// One operation: the prefix and the escaped operation id.
inline constexpr const char* kOperationPrefix = "/v1/computer/operations/";
/// POST gives a short-lived ticket for an instance channel.
inline constexpr const char* kChannelTicketPath = "/v1/computer/channel-ticket";
/// PUT chooses the default instance.
inline constexpr const char* kDefaultInstancePath = "/v1/computer/default-instance";

/// The scheduled-task paths as the commands form them: "{}" is the escaped instance id, then the
/// escaped task id. The task-path rewrite turns them into the paths the platform serves.
inline constexpr const char* kTaskListPattern = "/v1/computer/instances/{}/tasks";
inline constexpr const char* kTaskPattern = "/v1/computer/instances/{}/tasks/{}";
/// The one segment the task-path rewrite replaces, and its replacement: the task service answers
/// under "machines".
inline constexpr std::string_view kTaskRewriteFrom = "instances";
inline constexpr std::string_view kTaskRewriteTo = "machines";
/// The task paths the platform serves ("{}" as above).
inline constexpr const char* kServedTaskListPattern = "/v1/computer/machines/{}/tasks";
inline constexpr const char* kServedTaskPattern = "/v1/computer/machines/{}/tasks/{}";

// State words, compared upper-cased; operation statuses lower-cased.
inline constexpr std::array<std::string_view, 2> kRunningStates = {"RUNNING", "ACTIVE"};
inline constexpr std::array<std::string_view, 4> kResumableStates = {"STOPPED", "SUSPENDED",
                                                                     "HIBERNATED", "SHUTOFF"};
inline constexpr std::array<std::string_view, 3> kOperationSuccess = {"done", "success",
                                                                      "succeeded"};
inline constexpr std::array<std::string_view, 2> kOperationFailed = {"error", "failed"};

}  // namespace veldrin::instances
