#include "computer/tasks.h"

#include <fmt/format.h>

#include "instances/calls.h"
#include "instances/names.h"
#include "util/url.h"

namespace veldrin::computer {
namespace {

using instances::Json;

// The task members in their order, with the member that holds each.
constexpr instances::TextField<ScheduledTask> kTaskFields[] = {
    {"chat_jid", &ScheduledTask::chat_jid},
    {"context_mode", &ScheduledTask::context_mode},
    {"created_at", &ScheduledTask::created_at},
    {"description", &ScheduledTask::description},
    {"group_folder", &ScheduledTask::group_folder},
    {"id", &ScheduledTask::id},
    {"last_result", &ScheduledTask::last_result},
    {"last_run", &ScheduledTask::last_run},
    {"name", &ScheduledTask::name},
    {"next_run", &ScheduledTask::next_run},
    {"prompt", &ScheduledTask::prompt},
    {"schedule_type", &ScheduledTask::schedule_type},
    {"schedule_value", &ScheduledTask::schedule_value},
    {"status", &ScheduledTask::status},
};

constexpr std::pair<const char*, int64_t TaskSummary::*> kSummaryFields[] = {
    {"active", &TaskSummary::active},
    {"completed", &TaskSummary::completed},
    {"paused", &TaskSummary::paused},
    {"total", &TaskSummary::total},
};

// The flags of create and update: the flag word and the member it sets.
struct TaskFlag {
  const char* flag;
  const char* key;
  const char* usage;
  bool hidden;
};
constexpr TaskFlag kTaskFlags[] = {
    {"name", "name", "task name", false},
    {"prompt", "prompt", "the prompt the task runs", false},
    {"schedule-type", "schedule_type", "kind of schedule, such as cron or interval", false},
    {"schedule-value", "schedule_value", "the schedule in the form its kind takes", false},
    {"group-folder", "group_folder", "group folder of the task", true},
    {"chat-id", "chat_jid", "chat id of the task", true},
    {"description", "description", "what the task is for", false},
    {"context-mode", "context_mode", "context mode of the task's runs", false},
    {"status", "status", "task status, such as active or paused", false},
};

util::Result<std::string> ChooseInstance(const util::Context& ctx, const CommandIo& io,
                                         const InstanceChoice& instance) {
  if (instance) return *instance;
  return instances::EnsureInstanceRunning(ctx, io.Wait());
}

// A failed task request, explained by the instance's state and put behind the command's words.
util::Error TaskFailure(const util::Context& ctx, const std::string& instance_id,
                        const util::Error& cause, const char* what) {
  return instances::RequireInstanceRunning(ctx, instance_id, cause).Wrap(what);
}

template <typename T>
util::Status SendTaskRequest(const util::Context& ctx, const std::string& method,
                             const std::string& instance_id, const std::string& path,
                             const std::optional<Json>& body, instances::Envelope<T>& reply,
                             const char* what) {
  if (auto st = instances::CallEnvelope(ctx, method, path, body, reply); !st) {
    return util::Fail(TaskFailure(ctx, instance_id, st.error(), what));
  }
  return {};
}

std::string Replace(std::string_view pattern, std::string_view first, std::string_view second) {
  std::string out;
  size_t at = 0;
  int filled = 0;
  for (size_t hole = pattern.find("{}"); hole != std::string_view::npos;
       hole = pattern.find("{}", at)) {
    out.append(pattern.substr(at, hole - at));
    out.append(filled++ == 0 ? first : second);
    at = hole + 2;
  }
  out.append(pattern.substr(at));
  return out;
}

InstanceChoice FirstOfTwo(const cli::Args& args) {
  if (args.size() == 2) return args.front();
  return std::nullopt;
}

}  // namespace

util::Status Decode(const Json& value, ScheduledTask& out) {
  return instances::DecodeTexts(value, kTaskFields, out, "task");
}

Json Encode(const ScheduledTask& in) { return instances::EncodeTexts(in, kTaskFields); }

util::Status Decode(const Json& value, TaskList& out) {
  VELDRIN_TRY(instances::RequireObjectOrNull(value, "task list"));
  if (value.is_null()) return {};
  if (auto it = value.find("summary"); it != value.end() && !it->is_null()) {
    VELDRIN_TRY(instances::RequireObjectOrNull(*it, "task summary"));
    for (const auto& [key, member] : kSummaryFields) {
      VELDRIN_TRY(instances::ReadInt(*it, key, out.summary.*member));
    }
  }
  if (auto it = value.find("tasks"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return util::Failf("member \"tasks\" is not a list");
    for (const Json& item : *it) {
      ScheduledTask task;
      VELDRIN_TRY(Decode(item, task));
      out.tasks.push_back(std::move(task));
    }
  }
  return {};
}

Json Encode(const TaskList& in) {
  Json out = Json::object();
  Json summary = Json::object();
  for (const auto& [key, member] : kSummaryFields) {
    if (in.summary.*member != 0) summary[key] = in.summary.*member;
  }
  out["summary"] = std::move(summary);
  if (!in.tasks.empty()) {
    Json tasks = Json::array();
    for (const ScheduledTask& task : in.tasks) tasks.push_back(Encode(task));
    out["tasks"] = std::move(tasks);
  }
  return out;
}

std::string RewriteTaskPath(const std::string& path) {
  const std::string from = fmt::format("/{}/", instances::kTaskRewriteFrom);
  const std::string to = fmt::format("/{}/", instances::kTaskRewriteTo);
  std::string out;
  size_t at = 0;
  for (size_t found = path.find(from); found != std::string::npos; found = path.find(from, at)) {
    out.append(path, at, found - at);
    out.append(to);
    at = found + from.size();
  }
  out.append(path, at);
  return out;
}

std::string TaskListPath(const std::string& instance_id) {
  return Replace(RewriteTaskPath(instances::kTaskListPattern), util::PathEscape(instance_id), "");
}

std::string TaskPath(const std::string& instance_id, const std::string& task_id) {
  return Replace(RewriteTaskPath(instances::kTaskPattern), util::PathEscape(instance_id),
                 util::PathEscape(task_id));
}

util::Status RunComputerTaskList(const util::Context& ctx, const CommandIo& io,
                                 const InstanceChoice& instance) {
  VELDRIN_TRY_ASSIGN(const std::string id, ChooseInstance(ctx, io, instance));
  instances::Envelope<TaskList> reply;
  VELDRIN_TRY(SendTaskRequest(ctx, "GET", id, TaskListPath(id), std::nullopt, reply, "list tasks"));
  io.Print(Encode(reply.data));
  return {};
}

util::Status RunComputerTaskDelete(const util::Context& ctx, const CommandIo& io,
                                   const InstanceChoice& instance, const std::string& task_id) {
  VELDRIN_TRY_ASSIGN(const std::string id, ChooseInstance(ctx, io, instance));
  instances::Envelope<Json> reply;
  VELDRIN_TRY(SendTaskRequest(ctx, "DELETE", id, TaskPath(id, task_id), std::nullopt, reply,
                              "delete task"));
  io.Print(instances::EncodeEnvelope(reply));
  return {};
}

util::Status RunComputerTaskCreate(const util::Context& ctx, const CommandIo& io,
                                   const InstanceChoice& instance,
                                   const TaskCreateOptions& options) {
  VELDRIN_TRY_ASSIGN(const std::string id, ChooseInstance(ctx, io, instance));
  Json body = Json::object();
  body["chat_jid"] = options.chat_jid;
  if (!options.context_mode.empty()) body["context_mode"] = options.context_mode;
  if (!options.description.empty()) body["description"] = options.description;
  body["group_folder"] = options.group_folder;
  body["name"] = options.name;
  body["prompt"] = options.prompt;
  body["schedule_type"] = options.schedule_type;
  body["schedule_value"] = options.schedule_value;
  if (!options.status.empty()) body["status"] = options.status;
  instances::Envelope<ScheduledTask> reply;
  VELDRIN_TRY(SendTaskRequest(ctx, "POST", id, TaskListPath(id), body, reply, "create task"));
  io.Print(Encode(reply.data));
  return {};
}

util::Status RunComputerTaskUpdate(const util::Context& ctx, const CommandIo& io,
                                   const InstanceChoice& instance, const std::string& task_id,
                                   const TaskUpdateOptions& options) {
  VELDRIN_TRY_ASSIGN(const std::string id, ChooseInstance(ctx, io, instance));
  if (options.fields.empty()) {
    return util::FailKind(util::ErrorKind::kInvalidArgument,
                          "nothing to update: give at least one flag, such as --status");
  }
  Json body = Json::object();
  for (const auto& [key, value] : options.fields) body[key] = value;
  instances::Envelope<ScheduledTask> reply;
  VELDRIN_TRY(SendTaskRequest(ctx, "PUT", id, TaskPath(id, task_id), body, reply, "update task"));
  io.Print(Encode(reply.data));
  return {};
}

std::unique_ptr<cli::Command> NewTaskCommand() {
  auto group = std::make_unique<cli::Command>("task", "Manage the scheduled tasks of an instance");

  auto list = std::make_unique<cli::Command>("list [instance-id]", "List the scheduled tasks");
  list->args = cli::MaximumArgs(1);
  list->run = [](cli::Command& c, const cli::Args& args, const cli::RunContext& run) {
    InstanceChoice instance;
    if (!args.empty()) instance = args.front();
    return RunComputerTaskList(run.ctx, IoOf(c, run), instance);
  };
  group->AddCommand(std::move(list));

  auto create = std::make_unique<cli::Command>("create [instance-id]", "Create a scheduled task");
  create->args = cli::MaximumArgs(1);
  for (const TaskFlag& f : kTaskFlags) {
    const bool defaults_to_main =
        std::string_view(f.flag) == "group-folder" || std::string_view(f.flag) == "chat-id";
    cli::Flag& flag = create->Flags().String(f.flag, "", defaults_to_main ? "main" : "", f.usage);
    flag.hidden = f.hidden;
  }
  for (const char* name : {"name", "prompt", "schedule-type", "schedule-value"}) {
    create->Flags().Lookup(name)->required = true;
  }
  create->run = [](cli::Command& c, const cli::Args& args, const cli::RunContext& run) {
    TaskCreateOptions o;
    o.name = c.Flags().StringValue("name");
    o.prompt = c.Flags().StringValue("prompt");
    o.schedule_type = c.Flags().StringValue("schedule-type");
    o.schedule_value = c.Flags().StringValue("schedule-value");
    o.group_folder = c.Flags().StringValue("group-folder");
    o.chat_jid = c.Flags().StringValue("chat-id");
    o.description = c.Flags().StringValue("description");
    o.context_mode = c.Flags().StringValue("context-mode");
    o.status = c.Flags().StringValue("status");
    InstanceChoice instance;
    if (!args.empty()) instance = args.front();
    return RunComputerTaskCreate(run.ctx, IoOf(c, run), instance, o);
  };
  group->AddCommand(std::move(create));

  auto update = std::make_unique<cli::Command>(
      "update [instance-id] <task-id>", "Change fields of a scheduled task",
      "Sends only the fields whose flags are on the command line; a flag with an empty value "
      "sends an empty text. With one argument it is the task id, on the running instance.");
  update->args = cli::RangeArgs(1, 2);
  for (const TaskFlag& f : kTaskFlags)
    update->Flags().String(f.flag, "", "", f.usage).hidden = f.hidden;
  update->run = [](cli::Command& c, const cli::Args& args, const cli::RunContext& run) {
    TaskUpdateOptions o;
    for (const TaskFlag& f : kTaskFlags) {
      const cli::Flag* flag = c.Flags().Lookup(f.flag);
      if (flag != nullptr && flag->Changed()) o.fields.emplace_back(f.key, flag->StringValue());
    }
    return RunComputerTaskUpdate(run.ctx, IoOf(c, run), FirstOfTwo(args), args.back(), o);
  };
  group->AddCommand(std::move(update));

  auto del =
      std::make_unique<cli::Command>("delete [instance-id] <task-id>", "Delete a scheduled task");
  del->args = cli::RangeArgs(1, 2);
  del->run = [](cli::Command& c, const cli::Args& args, const cli::RunContext& run) {
    return RunComputerTaskDelete(run.ctx, IoOf(c, run), FirstOfTwo(args), args.back());
  };
  group->AddCommand(std::move(del));
  return group;
}

}  // namespace veldrin::computer
