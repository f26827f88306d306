#include "cmd/help.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veldrin::cmd {
namespace {

TEST(WriteFlagUsages, ColumnsTypeWordsAndDefaults) {
  cli::Command cmd("probe");
  cli::FlagSet& f = cmd.Flags();
  const struct {
    cli::Flag& flag;
    const char* line;
  } cases[] = {
      {f.String("output", "o", "text", "output mode"),
       "  -o, --output string           output mode (default text)\n"},
      {f.DurationFlag("timeout", "", std::chrono::minutes(30), "limit"),
       "      --timeout duration        limit (default 30m0s)\n"},
      {f.Bool("insecure", "", false, "no TLS checks"),
       "      --insecure                no TLS checks\n"},
      {f.Bool("on", "", true, "starts on"),
       "      --on                      starts on (default true)\n"},
      {f.String("empty", "", "", "nothing"), "      --empty string            nothing\n"},
      {f.Int("count", "c", 0, "zero"), "  -c, --count int               zero\n"},
      {f.StringSlice("tags", "", {}, "none"), "      --tags strings            none\n"},
      {f.String("a-very-long-flag-name-x", "", "", "usage"),
       "      --a-very-long-flag-name-x stringusage\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag.name);
    EXPECT_EQ(WriteFlagUsages(c.flag), c.line);
  }
}

std::unique_ptr<cli::Command> Leaf(const std::string& name, bool hidden = false) {
  auto cmd = std::make_unique<cli::Command>(name, "about " + name);
  cmd->hidden = hidden;
  cmd->run = [](cli::Command&, const cli::Args&, const cli::RunContext&) { return util::Status{}; };
  return cmd;
}

TEST(RenderHelp, TwoLevelsWithTheFirstLevelsWidth) {
  cli::Command root("veldrin");
  root.PersistentFlags().String("token", "t", "", "access token");
  auto group = std::make_unique<cli::Command>("session", "Work with sessions");
  auto list = Leaf("list");
  list->AddCommand(Leaf("all-of-them-long"));
  list->AddCommand(Leaf("secret", /*hidden=*/true));
  group->AddCommand(std::move(list));
  group->AddCommand(Leaf("get"));
  group->AddCommand(Leaf("internal", /*hidden=*/true));
  group->Flags().Bool("wait", "w", false, "wait for it");
  cli::Command* session = root.AddCommand(std::move(group));
  std::ostringstream out;
  RenderHelpTo(*session, out);
  EXPECT_EQ(out.str(),
            "Work with sessions\n"
            "\n"
            "Usage:\n"
            "  veldrin session [command]\n"
            "Available Commands:\n"
            "  get   about get\n"
            "  list  about list\n"
            "    all-of-them-long  about all-of-them-long\n"
            "\n"
            "Flags:\n"
            "  -w, --wait                    wait for it\n"
            "  -h, --help                    help for session\n"
            "\n"
            "Global Flags:\n"
            "  -t, --token string            access token\n"
            "\n"
            "Use \"veldrin session <command> --help\" for more information about a command.\n");
}

TEST(RenderHelp, AllSubcommandsHiddenLeavesNoList) {
  cli::Command group("grp", "A group");
  group.AddCommand(Leaf("one", true));
  group.AddCommand(Leaf("two", true));
  std::ostringstream out;
  RenderHelpTo(group, out);
  EXPECT_EQ(out.str(),
            "A group\n"
            "\n"
            "Usage:\n"
            "  grp [command]\n"
            "\n"
            "Flags:\n"
            "  -h, --help                    help for grp\n"
            "\n"
            "Use \"grp <command> --help\" for more information about a command.\n");
}

}  // namespace
}  // namespace veldrin::cmd
