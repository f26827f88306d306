/*
 * Builds the tree of page subcommands. Every leaf except create is described by a PageCall, whose
 * functions turn the parsed arguments and flags into a path and an optional JSON body. Sub wraps
 * that record in the command's handler, so no path or body is made before the command runs. Create
 * goes through RunPageCreate instead, which takes plain options and streams and so needs no parsed
 * command line. Parents take ownership of their children, so a child's flags are declared before
 * it is moved into its group.
 */
#include "resources/page_cmd.h"

#include "client/call_and_print.h"
#include "resources/names.h"
#include "util/url.h"

namespace veldrin::resources {
namespace {

using cli::Args;
using cli::Command;
using cli::RunContext;

// One subcommand that sends one request: the method, the path and the body made of its
// positional arguments and flags.
struct PageCall {
  // This pointer and the one in what are kept, not copied, and are read when the command runs, so
  // the text must outlive the command tree. String literals do.
  const char* method;
  std::function<std::string(const Args& args)> path;
  // Null for a request without a body. Unlike this member, path is called without a test and must
  // be set.
  std::function<client::JSONBody(Command& cmd, const Args& args)> body;
  const char* what;
};

std::unique_ptr<Command> Sub(const char* use, const char* short_desc, cli::ArgsCheck args,
                             PageCall call, const char* long_desc = "") {
  return NewSubcommand(
      use, short_desc, std::move(args),
      [call = std::move(call)](Command& c, const Args& a, const RunContext& r) -> util::Status {
        // Calling an empty std::function would throw, hence the test. The nullopt stands for no
        // body, which is not the same as an empty JSON object.
        const client::JSONBody body = call.body ? call.body(c, a) : std::nullopt;
        return client::CallAndPrint(r.ctx, c.OutOrStdout(), c.ErrOrStderr(), call.method,
                                    call.path(a), body, call.what);
      },
      long_desc);
}

// Ignores the arguments, so that a constant path fits the same slot as one made from a page
// identifier.
std::function<std::string(const Args&)> Fixed(const char* path) {
  return [path](const Args&) { return std::string(path); };
}

// Reads args[0] without a length check, so it belongs only on commands whose argument check
// demands at least one positional argument.
std::function<std::string(const Args&)> OfPage(const char* suffix = "") {
  return [suffix](const Args& args) { return PagePath(args[0], suffix); };
}

// A body of one text member taken from the flag of that name.
std::function<client::JSONBody(Command&, const Args&)> FlagMember(const char* key,
                                                                  const char* flag) {
  // The flag is looked up when the command runs, so the caller can declare it after Sub has
  // returned, under exactly this name. The inner pair of braces is a key and its value, which the
  // JSON library reads as an object: a version flag of "v2" gives one member holding "v2".
  return [key, flag](Command& c, const Args&) -> client::JSONBody {
    return nlohmann::ordered_json{{key, c.Flags().StringValue(flag)}};
  };
}

}  // namespace

nlohmann::ordered_json PageCreateBody(const PageCreateOptions& options) {
  // The map puts the members in key order whatever order they are listed in here. Name, kind and
  // agent are sent even when they are empty.
  std::map<std::string, nlohmann::ordered_json> members = {
      {kPageKeyName, options.name}, {kPageKeyKind, options.kind}, {kPageKeyAgent, options.agent}};
  if (options.spa) members[kPageKeySwitch] = true;
  return SortedObject(members);
}

std::string PagePath(const std::string& id, const std::string& suffix) {
  // Only the identifier is escaped, so a slash inside it cannot start a new segment. The suffix is
  // appended as it stands and must already be valid path text.
  return kPagePrefix + util::PathEscape(id) + suffix;
}

util::Status RunPageCreate(const util::Context& ctx, const ResourceIo& io,
                           const PageCreateOptions& options) {
  // Both streams are dereferenced untested and a default ResourceIo holds nulls, so the caller
  // fills them first, as IoOf does.
  return client::CallAndPrint(ctx, *io.out, *io.err, "POST", kPageCreatePath,
                              PageCreateBody(options), "create page");
}

std::unique_ptr<Command> NewPageCommand() {
  auto page = std::make_unique<Command>("page", "Manage your pages",
                                        "Create, publish and inspect the pages of your account.");
  // The argument check and the path function go together: NoArgs with Fixed, ExactArgs with
  // functions that index the arguments.
  page->AddCommand(Sub("stat", "Show the statistics of your pages", cli::NoArgs(),
                       {"GET", Fixed(kPageStatPath), nullptr, "page statistics"}));
  page->AddCommand(Sub("list", "List your pages", cli::NoArgs(),
                       {"GET", Fixed(kPageListPath), nullptr, "list pages"}));
  page->AddCommand(Sub("get <page-id>", "Show a page", cli::ExactArgs(1),
                       {"GET", OfPage(), nullptr, "get page"}));

  auto create = NewSubcommand(
      "create", "Create a page", cli::NoArgs(),
      [](Command& c, const Args&, const RunContext& r) {
        // The options are filled by position: name, kind, agent, spa. The first three are all
        // strings, so a changed order would still compile and send values under the wrong keys.
        return RunPageCreate(r.ctx, IoOf(c),
                             {c.Flags().StringValue("name"), c.Flags().StringValue("type"),
                              c.Flags().StringValue("agent"), c.Flags().BoolValue("spa")});
      },
      "Create a page for an agent. The page is static unless --type names another kind.");
  create->Flags().String("name", "", "", "name of the page").required = true;
  // The same constant is the default of PageCreateOptions::kind, so the command and a direct
  // caller of RunPageCreate start from the same kind.
  create->Flags().String("type", "", kDefaultPageKind, "kind of the page");
  create->Flags().String("agent", "", "", "agent the page belongs to").required = true;
  create->Flags().Bool("spa", "", false, "serve the page as a single-page application");
  page->AddCommand(std::move(create));

  auto publish = Sub(
      "publish <page-id>", "Publish a version of a page", cli::ExactArgs(1),
      {"POST", OfPage(kPagePublishSuffix), FlagMember(kPageKeyVersion, "version"), "publish page"},
      "Make the given version of the page the one that its address serves.");
  // FlagMember finds this flag by its name, so the two spellings have to stay equal.
  publish->Flags().String("version", "", "", "version to publish").required = true;
  page->AddCommand(std::move(publish));

  page->AddCommand(Sub("rename <page-id> <new-name>", "Rename a page", cli::ExactArgs(2),
                       {"PUT", OfPage(kPageNameSuffix),
                        [](Command&, const Args& args) -> client::JSONBody {
                          // The page identifier goes into the path and the new name into the body,
                          // under the key that create uses too. ExactArgs(2) guarantees that
                          // args[1] exists.
                          return nlohmann::ordered_json{{kPageKeyName, args[1]}};
                        },
                        "rename page"}));

  auto versions = std::make_unique<Command>("versions", "Manage the versions of a page");
  versions->AddCommand(Sub("list <page-id>", "List the versions of a page", cli::ExactArgs(1),
                           {"GET", OfPage(kPageVersionsSuffix), nullptr, "list page versions"}));
  versions->AddCommand(
      Sub("get <page-id> <version>", "Show one version of a page", cli::ExactArgs(2),
          {"GET",
           [](const Args& args) {
             // The version also comes from the user, so it is escaped separately and added last.
             // Passed as part of the suffix, it would go out unescaped.
             return PagePath(args[0], kPageVersionMiddle) + util::PathEscape(args[1]);
           },
           nullptr, "get page version"}));
  // Shares its path with the list command above; only the method and the body tell the two
  // requests apart.
  auto create_version = Sub("create <page-id>", "Create a version of a page", cli::ExactArgs(1),
                            {"POST", OfPage(kPageVersionsSuffix),
                             FlagMember(kPageKeyVersion, "version"), "create page version"},
                            "Create a new version of the page from its current content.");
  create_version->Flags().String("version", "", "", "name of the new version").required = true;
  versions->AddCommand(std::move(create_version));
  page->AddCommand(std::move(versions));

  auto custom = std::make_unique<Command>("custom", "Manage the custom data of a page");
  custom->AddCommand(Sub("get <page-id>", "Show the custom data of a page", cli::ExactArgs(1),
                         {"GET", OfPage(kPageCustomSuffix), nullptr, "get page custom data"}));
  auto set_custom = Sub("set <page-id>", "Set the custom data of a page", cli::ExactArgs(1),
                        {"POST", OfPage(kPageCustomSuffix), FlagMember(kPageKeyCustom, "data"),
                         "set page custom data"});
  // The value is not parsed: {"a":1} typed here is sent as a JSON string holding those characters,
  // not as a nested object.
  set_custom->Flags().String("data", "", "", "the custom data, sent as one text").required = true;
  custom->AddCommand(std::move(set_custom));
  page->AddCommand(std::move(custom));

  auto code = std::make_unique<Command>("code", "Manage the code of a page");
  auto set_code =
      Sub("set <page-id>", "Set the code of a page", cli::ExactArgs(1),
          {"PUT", OfPage(kPageCodeSuffix), FlagMember(kPageKeyCode, "code"), "set page code"});
  set_code->Flags().String("code", "", "", "the code, sent as one text").required = true;
  code->AddCommand(std::move(set_code));
  // Same method, path and key as set, with a constant in place of the flag, so a change to one
  // request usually concerns the other.
  code->AddCommand(Sub("clear <page-id>", "Clear the code of a page", cli::ExactArgs(1),
                       {"PUT", OfPage(kPageCodeSuffix),
                        [](Command&, const Args&) -> client::JSONBody {
                          return nlohmann::ordered_json{{kPageKeyCode, ""}};
                        },
                        "clear page code"}));
  page->AddCommand(std::move(code));
  return page;
}

}  // namespace veldrin::resources
