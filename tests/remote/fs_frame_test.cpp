/*
 * Covers the steps the fs commands share around their one call: choosing the instance, resuming
 * it, dialling, wrapping errors, printing and closing the channel. RunFsStat and RunFsMove stand
 * in for the others where the step is the same. The instances come from the fake computer model,
 * while `dialled_`, `closes_` and the recorded calls show how far a run got.
 */
#include <gtest/gtest.h>

#include "fs_fixture.h"
#include "instances/names.h"
#include "remote/fs_names.h"
#include "remote/fs_ops.h"
#include "remote/fs_read.h"

namespace veldrin::remote {
namespace {

namespace names = fs_names;

TEST_F(FsTest, OnePathWorksOnTheRunningInstanceAndTwoTakeTheFirstAsTyped) {
  computer_.AddInstance("i-run", "RUNNING");
  // With a single word the word is the path, and the instance is found by listing: i-run is the
  // one that exists and is running.
  ASSERT_TRUE(RunFsStat({}, Io(), {"/etc/hosts"}));
  ASSERT_TRUE(RunFsStat({}, Io(), {"odd/id", "/etc/hosts"}));
  EXPECT_EQ(dialled_, (std::vector<std::string>{"i-run", "odd/id"}));
  // The named instance was neither looked up nor resumed: one list read, for the first run.
  EXPECT_EQ(platform_.Count("GET", instances::kInstancesPath), 1u);
  ASSERT_EQ(service_.calls.size(), 2u);
  EXPECT_EQ(service_.calls[1].params, (nlohmann::ordered_json{{"path", "/etc/hosts"}}));
}

// The named run comes first, while the instance is still STOPPED, so its count of zero resumes
// means something. The run without a name then finds the stopped instance, posts one resume and
// waits through STARTING to RUNNING before it dials.
TEST_F(FsTest, AStoppedInstanceIsResumedFirstButANamedOneNever) {
  computer_.AddInstance("i-stop", "STOPPED");
  computer_.StatesAfterAction("i-stop", {"STARTING", "RUNNING"});
  ASSERT_TRUE(RunFsMove({}, Io(), {"i-stop", "/a", "/b"}));
  EXPECT_EQ(platform_.Count("POST", instances::InstancePath("i-stop", instances::kResumeSuffix)),
            0u);
  ASSERT_TRUE(RunFsMove({}, Io(), {"/a", "/b"})) << err_.str();
  EXPECT_EQ(platform_.Count("POST", instances::InstancePath("i-stop", instances::kResumeSuffix)),
            1u);
  EXPECT_EQ(dialled_, (std::vector<std::string>{"i-stop", "i-stop"}));
}

TEST_F(FsTest, NoInstanceToWorkOnFailsBeforeAnyChannel) {
  // The computer model holds no instance here, so choosing one fails and the dial is not reached.
  auto status = RunFsStat({}, Io(), {"/x"});
  ASSERT_FALSE(status);
  EXPECT_TRUE(dialled_.empty());
  EXPECT_EQ(closes_, 0);
}

// Both dials fail alike, and only the state tells the messages apart. A stopped instance gets the
// resume hint in front of the cause, and a running one shows the cause alone.
TEST_F(FsTest, AFailedConnectionIsExplainedByTheInstanceState) {
  computer_.AddInstance("i-stop", "STOPPED");
  computer_.AddInstance("i-run", "RUNNING");
  dial_error_ = util::Error("dial: connection refused");
  const struct {
    const char* instance;
    const char* error;
  } cases[] = {
      {"i-stop",
       "connect to look up the path: instance i-stop is not running (state STOPPED); resume it "
       "with `veldrin computer resume i-stop`: dial: connection refused"},
      {"i-run", "connect to look up the path: dial: connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    auto status = RunFsStat({}, Io(), {c.instance, "/x"});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
  }
  EXPECT_TRUE(service_.calls.empty());
  // A dial that failed gave no channel, so there is nothing to close.
  EXPECT_EQ(closes_, 0);
}

TEST_F(FsTest, AServiceErrorIsPutBehindTheCallContextAndNothingIsPrinted) {
  service_.answer = [](const std::string& method,
                       const nlohmann::ordered_json&) -> util::Result<std::string> {
    return util::Fail(util::Error(method + ": no such file or directory"));
  };
  const struct {
    const char* name;
    std::function<util::Status(const FsIo&)> run;
    const char* error;
  } cases[] = {
      {"stat",
       [](const FsIo& io) {
         return RunFsStat({}, io, {"i", "/x"});
       },
       "look up the path: fs/stat: no such file or directory"},
      {"list",
       [](const FsIo& io) {
         return RunFsList({}, io, {"i", "/x"}, false);
       },
       "list the folder: fs/list: no such file or directory"},
      {"read",
       [](const FsIo& io) {
         return RunFsRead({}, io, {"i", "/x"}, {});
       },
       "read the file: fs/read: no such file or directory"},
      {"delete",
       [](const FsIo& io) {
         return RunFsDelete({}, io, {"i", "/x"}, false);
       },
       "delete the path: fs/delete: no such file or directory"},
      {"move",
       [](const FsIo& io) {
         return RunFsMove({}, io, {"i", "/x", "/y"});
       },
       "move the path: fs/move: no such file or directory"},
      {"copy",
       [](const FsIo& io) {
         return RunFsCopy({}, io, {"i", "/x", "/y"}, false);
       },
       "copy the path: fs/copy: no such file or directory"},
      {"search",
       [](const FsIo& io) {
         return RunFsSearch({}, io, {"i", "/x"}, {"*.txt"});
       },
       "search the folder: fs/search: no such file or directory"},
  };
  int runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = c.run(Io());
    ++runs;
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.error);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "");
    // The fixture adds one to `closes_` for each channel closed, so it has to keep step with the
    // runs.
    EXPECT_EQ(closes_, runs) << "the channel is closed after a failure";
  }
}

TEST_F(FsTest, AResultThatIsAbsentOrNotJSONPrintsNull) {
  settings::Settings().output_mode = "json";
  // The empty string is what a caller returns for a response without a result. It and unreadable
  // text both print null, and the run still succeeds.
  for (const char* raw : {"", "not json", R"({"size":3})"}) {
    SCOPED_TRACE(raw);
    out_.str("");
    service_.answer = [raw](const std::string&, const nlohmann::ordered_json&) {
      return util::Result<std::string>(raw);
    };
    ASSERT_TRUE(RunFsStat({}, Io(), {"i", "/x"}));
    // The first character tells the valid reply from the others; for the empty string it is the
    // terminating zero.
    EXPECT_EQ(out_.str(), *raw == '{' ? "{\n  \"size\": 3\n}\n" : "null\n");
  }
  EXPECT_EQ(closes_, 3);
}

}  // namespace
}  // namespace veldrin::remote
