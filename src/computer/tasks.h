#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "computer/io.h"
#include "instances/records.h"
#include "util/context.h"
#include "util/error.h"

namespace veldrin::computer {

/// One scheduled task; every member a text, passed through uninterpreted.
struct ScheduledTask {
  std::string chat_jid;
  std::string context_mode;
  std::string created_at;
  std::string description;
  std::string group_folder;
  std::string id;
  std::string last_result;
  std::string last_run;
  std::string name;
  std::string next_run;
  std::string prompt;
  std::string schedule_type;
  std::string schedule_value;
  std::string status;
};
util::Status Decode(const instances::Json& value, ScheduledTask& out);
instances::Json Encode(const ScheduledTask& in);

struct TaskSummary {
  int64_t active = 0;
  int64_t completed = 0;
  int64_t paused = 0;
  int64_t total = 0;
};

/// The list reply: `summary` always written, `tasks` left out when empty.
struct TaskList {
  TaskSummary summary;
  std::vector<ScheduledTask> tasks;
};
util::Status Decode(const instances::Json& value, TaskList& out);
instances::Json Encode(const TaskList& in);

/// Replaces every "/from/" of the rewrite table by "/to/", left to right without overlap: of two
/// adjacent matching segments only the first is replaced, and a last segment never.
std::string RewriteTaskPath(const std::string& path);
/// The task paths, rewritten, with the ids escaped as one segment each. The ids are put in after
/// the rewrite, so an id is never taken for a segment of the path.
std::string TaskListPath(const std::string& instance_id);
std::string TaskPath(const std::string& instance_id, const std::string& task_id);

/// An instance id, or none to choose the running instance.
using InstanceChoice = std::optional<std::string>;

util::Status RunComputerTaskList(const util::Context& ctx, const CommandIo& io,
                                 const InstanceChoice& instance);
util::Status RunComputerTaskDelete(const util::Context& ctx, const CommandIo& io,
                                   const InstanceChoice& instance, const std::string& task_id);

/// The create command's flag values.
struct TaskCreateOptions {
  std::string name;
  std::string prompt;
  std::string schedule_type;
  std::string schedule_value;
  std::string group_folder = "main";
  std::string chat_jid = "main";
  std::string description;
  std::string context_mode;
  std::string status;
};
util::Status RunComputerTaskCreate(const util::Context& ctx, const CommandIo& io,
                                   const InstanceChoice& instance,
                                   const TaskCreateOptions& options);

/// The update command: the members of the flags given on the command line, in flag order.
struct TaskUpdateOptions {
  std::vector<std::pair<std::string, std::string>> fields;
};
util::Status RunComputerTaskUpdate(const util::Context& ctx, const CommandIo& io,
                                   const InstanceChoice& instance, const std::string& task_id,
                                   const TaskUpdateOptions& options);

/// The `task` group: list, create, update, delete.
std::unique_ptr<cli::Command> NewTaskCommand();

}  // namespace veldrin::computer
