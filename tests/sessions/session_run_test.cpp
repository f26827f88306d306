#include "sessions/session_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "parsed_message.h"
#include "realtime/messages.h"
#include "session_fixture.h"
#include "sessions/names.h"
#include "support/fake_run_channel.h"
#include "support/fake_storage.h"

namespace veldrin::sessions {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeRunChannel;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// --- the status handler and the watchdog ----------------------------------------------------

TEST(WatchRunStatus, FinishesOnlyWhenTheNotificationsShowTheEnd) {
  struct Case {
    const char* name;
    bool started_idle;
    std::vector<std::string> frames;
    // By the notifications alone; a run that started idle and is not finished by them is
    // finished by its watchdog.
    bool finished;
  };
  const std::string running = FakeRunChannel::Status("running");
  const std::string idle = FakeRunChannel::Status("idle");
  const std::string completed = FakeRunChannel::Status(kRunEndStatus);
  const std::string done = FakeRunChannel::PromptDone();
  const std::string no_params = R"({"type":"control","payload":{"method":"run.status"}})";
  const Case cases[] = {
      {"busy: running, then idle", false, {running, idle}, true},
      {"busy: running, then the end status", false, {running, completed}, true},
      {"busy: idle before any running", false, {idle}, false},
      {"busy: idle, then running", false, {idle, running}, false},
      {"busy: idle, running, idle", false, {idle, running, idle}, true},
      {"busy: running only", false, {running}, false},
      {"busy: running, then another status",
       false,
       {running, FakeRunChannel::Status("paused")},
       false},
      {"busy: a status without params", false, {running, no_params}, false},
      {"busy: the status key holds no text",
       false,
       {running, R"({"type":"control","payload":{"method":"run.status","params":{"status":1}}})"},
       false},
      {"busy: the end of the prompt does not end it", false, {done}, false},
      {"busy: statuses compared exactly", false, {FakeRunChannel::Status("Running"), idle}, false},
      {"busy: a turn is only logged", false, {running, FakeRunChannel::Turn()}, false},
      {"idle: the end of the prompt", true, {done}, true},
      {"idle: an idle status alone", true, {idle}, false},
      {"idle: running and idle before the end of the prompt", true, {running, idle}, false},
      {"idle: running, the end of the prompt", true, {running, done}, true},
      {"idle: a status after the end of the prompt", true, {done, running, idle}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunWatch watch(c.started_idle);
    for (const std::string& frame : c.frames) WatchRunStatus(ParsedMessage(frame), watch);
    EXPECT_EQ(watch.done.TryTake().has_value(), c.finished);
    if (c.started_idle && !c.finished) {
      testing::FakeClock clock;
      RunIdleWatchdog(watch, clock, 15s, util::Context());
      EXPECT_EQ(clock.Sleeps(), std::vector<util::Duration>{util::Duration(15s)});
      EXPECT_EQ(watch.done.TryTake(), ChannelEnd::kFinished);
    }
  }
}

TEST(WatchRunStatus, RepeatedFinishingNotificationsRaiseOnce) {
  RunWatch watch(false);
  for (const char* status : {"running", "idle", "idle", "completed"}) {
    WatchRunStatus(ParsedMessage(FakeRunChannel::Status(status)), watch);
  }
  EXPECT_EQ(watch.done.TryTake(), ChannelEnd::kFinished);
  EXPECT_FALSE(watch.done.TryTake());
}

TEST(RunIdleWatchdog, StaysQuietAfterTheEndOfThePromptOrOnceTheRunHasEnded) {
  {
    SCOPED_TRACE("the prompt has ended");
    RunWatch watch(true);
    watch.prompt_done = true;
    testing::FakeClock clock;
    RunIdleWatchdog(watch, clock, 15s, util::Context());
    EXPECT_FALSE(watch.done.TryTake());
  }
  {
    SCOPED_TRACE("the run has ended");
    RunWatch watch(true);
    std::stop_source ended;
    ended.request_stop();
    testing::FakeClock clock;
    RunIdleWatchdog(watch, clock, 15s, util::Context(ended.get_token()));
    EXPECT_FALSE(watch.done.TryTake());
  }
}

TEST(WatchRunStatus, LogsStatusesOnlyWithTheDebugLog) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug on" : "debug off");
    settings::Settings().debug = debug;
    RunWatch watch(false);
    ::testing::internal::CaptureStderr();
    WatchRunStatus(ParsedMessage(FakeRunChannel::Status("running")), watch);
    WatchRunStatus(ParsedMessage(FakeRunChannel::PromptDone()), watch);
    WatchRunStatus(ParsedMessage(FakeRunChannel::Turn()), watch);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    settings::Settings().debug = false;
    if (debug) {
      EXPECT_NE(logged.find("session status \"running\""), std::string::npos) << logged;
      EXPECT_EQ(Occurrences(logged, "[veldrin debug] run: "), 3u) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
  }
}

// --- the command against the platform ---------------------------------------------------------

constexpr const char* kCreated = "Created session s1\n";
constexpr const char* kJoined = "Joined the session; following its work\n";
constexpr const char* kFinished = "The session finished its run\n";

// `session run` through the tree on a thread of its own, with a clock for its timers that moves
// only when the test says so.
class RunTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    settings::Settings().timeout = 30min;
    rt_.io = SessionTest::Io();
    rt_.timings.clock = &timer_;
    rt_.timings.join_ack = 10s;
    rt_.timings.channel.close_timeout = 500ms;
  }

  std::future<util::Status> Start(std::vector<std::string> words,
                                  util::Context ctx = util::Context()) {
    root_ = std::make_unique<cli::Command>("veldrin");
    root_->AddCommand(NewSessionCommand());
    root_->SetOut(&out_);
    root_->SetErr(&err_);
    root_->Lookup({"session", "run"})->run = [this](cli::Command& c, const cli::Args&,
                                                    const cli::RunContext& r) {
      return RunSessionRun(r.ctx, rt_, c, ReadRunOptions(c));
    };
    words.insert(words.begin(), {"session", "run"});
    return std::async(std::launch::async, [this, words, ctx] {
      return root_->Execute(words, cli::RunContext{ctx, &services_});
    });
  }

  util::Status RunToEnd(std::vector<std::string> words) { return Start(std::move(words)).get(); }

  // Waits (really, briefly) until the timer clock has been asked `n` sleeps of `d`.
  bool AskedToSleep(util::Duration d, size_t n = 1) {
    for (int i = 0; i < 1000; ++i) {
      const auto sleeps = timer_.Sleeps();
      if (static_cast<size_t>(std::count(sleeps.begin(), sleeps.end(), d)) >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Once the run follows the session (its wait on the client time-out has begun).
  bool Following() { return AskedToSleep(settings::Settings().timeout); }

  // Ends the pause before the finished notice and the run.
  util::Status Finish(std::future<util::Status>& run) {
    EXPECT_TRUE(AskedToSleep(200ms));
    timer_.Advance(200ms);
    return run.get();
  }

  // The create request answers with session "s1", which is ready with this status at once.
  void CreateReady(const std::string& status) {
    sessions_.CreateAnswers("s1");
    sessions_.AddSession("s1", {status});
  }

  size_t Upgrades() const { return platform_.Count("GET", kRunChannelPath); }

  FakeRunChannel channel_{platform_};
  testing::FakeClock timer_{testing::FakeSleep::kWaitsForAdvance};
  RunIo rt_;
};

TEST_F(RunTest, TheCreateBodyHoldsTheFirstMessageAndWhatIsGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string mode_variable;
    std::string env_value;
    std::string body;
  };
  const Case cases[] = {
      {"the prompt alone",
       {"--prompt", "hi"},
       "",
       "",
       R"({"first_message":{"text":"hi"},"ttl":3600})"},
      {"an empty prompt is sent",
       {"--prompt", ""},
       "",
       "",
       R"({"first_message":{"text":""},"ttl":3600})"},
      {"every member, keys in ascending order",
       {"--prompt", "p", "--name", "n", "--instance", "i-1", "--ttl", "60", "--mode", " plan "},
       "",
       "staging",
       R"({"compute_instance_id":"i-1","env_name":"staging","first_message":{"text":"p"},)"
       R"("mode":"plan","name":"n","ttl":60})"},
      {"empty texts are left out",
       {"--prompt", "p", "--name", "", "--instance", "", "--mode", ""},
       "",
       "",
       R"({"first_message":{"text":"p"},"ttl":3600})"},
      {"a blank mode takes the variable, trimmed",
       {"--prompt", "p", "--mode", "  "},
       " fast ",
       "",
       R"({"first_message":{"text":"p"},"mode":"fast","ttl":3600})"},
      {"ttl 0 is sent",
       {"--prompt", "p", "--ttl", "0"},
       "",
       "",
       R"({"first_message":{"text":"p"},"ttl":0})"},
      {"positional arguments are not read",
       {"--prompt", "p", "extra", "words"},
       "",
       "",
       R"({"first_message":{"text":"p"},"ttl":3600})"},
  };
  sessions_.CreateAnswers("s1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSessionVariables(c.mode_variable, c.env_value);
    std::vector<std::string> words = c.words;
    words.push_back("--wait=false");
    const size_t before = platform_.Count("POST", kSessionsPath);
    ASSERT_TRUE(RunToEnd(words));
    ASSERT_EQ(platform_.Count("POST", kSessionsPath), before + 1);
    EXPECT_EQ(platform_.Requests().back().body, c.body);
  }
}

TEST_F(RunTest, TheFirstMessageListsTheAttachmentsInUploadOrder) {
  RunOptions options;
  options.prompt = "look";
  const std::vector<instances::UploadedFile> files = {{"store/1", "a.txt", "text/plain"},
                                                      {"store/2", "b.png", "image/png"}};
  EXPECT_EQ(
      BuildRunBody(options, files).dump(),
      R"({"first_message":{"text":"look","attachments":[{"ossId":"store/1","filename":"a.txt"},)"
      R"({"ossId":"store/2","filename":"b.png"}]},"ttl":3600})");
}

TEST_F(RunTest, WithoutWaitingItPrintsTheRecordAndOpensNoChannel) {
  sessions_.CreateAnswers("s1", "pending");
  ASSERT_TRUE(RunToEnd({"--prompt", "hi", "--wait=false"}));
  EXPECT_EQ(err_.str(), kCreated);
  EXPECT_EQ(out_.str(),
            "{\n  \"id\": \"s1\",\n  \"user_id\": \"\",\n  \"agent_id\": \"\",\n  \"name\": "
            "\"created\",\n  \"session_status\": \"pending\"\n}\n");
  EXPECT_EQ(Upgrades(), 0u);
  EXPECT_EQ(sessions_.Polls("s1"), 0u);
}

TEST_F(RunTest, FailuresBeforeTheChannelNameTheirStep) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> extra;
    std::string error;
    std::string err;
  };
  // In this order: the refusal takes the create route over for good.
  const Case cases[] = {
      {"a reply without an id, not waiting",
       [this] { sessions_.CreateAnswers(""); },
       {"--wait=false"},
       "the platform created a session without an id",
       ""},
      {"a reply without an id, waiting",
       [this] { sessions_.CreateAnswers(""); },
       {},
       "the platform created a session without an id",
       ""},
      {"the session ends while it gets ready",
       [this] {
         sessions_.CreateAnswers("s1");
         sessions_.AddSession("s1", {"pending", "error"});
       },
       {},
       "the session ended with status \"error\"",
       std::string(kCreated) + "Waiting for the session to be ready...\n  status: pending\n"
                               "  status: error\n"},
      {"the create request is refused",
       [this] {
         platform_.Handle("POST", kSessionsPath, [](const testing::RecordedRequest&) {
           return testing::FakeReply{400, R"({"message":"bad ttl"})"};
         });
       },
       {},
       "create session: ",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    out_.str("");
    err_.str("");
    std::vector<std::string> words = {"--prompt", "p"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    const util::Status st = RunToEnd(words);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Text().starts_with(c.error)) << st.error().Text();
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), c.err);
  }
  EXPECT_EQ(Upgrades(), 0u);
}

TEST_F(RunTest, AttachmentsAreUploadedFirstAndListedInTheFirstMessage) {
  testing::FakeStorage storage(platform_);
  sessions_.CreateAnswers("s1");
  const std::string a = home_.WriteFile("a.txt", "alpha");
  const std::string b = home_.WriteFile("notes/b.md", "beta");
  ASSERT_TRUE(RunToEnd({"--prompt", "p", "-f", b + "," + a, "--wait=false"}));
  const auto requests = platform_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, kSessionsPath);
  EXPECT_EQ(platform_.Count("POST", kSessionsPath), 1u);
  EXPECT_EQ(requests.back().body,
            R"({"first_message":{"text":"p","attachments":[)"
            R"({"ossId":"stored/attachments/b.md","filename":"b.md"},)"
            R"({"ossId":"stored/attachments/a.txt","filename":"a.txt"}]},"ttl":3600})");
  EXPECT_EQ(storage.Uploads().size(), 2u);
}

TEST_F(RunTest, AMissingAttachmentStopsTheUploadsBeforeTheSessionIsCreated) {
  testing::FakeStorage storage(platform_);
  sessions_.CreateAnswers("s1");
  const std::vector<std::string> files = {home_.WriteFile("a.txt", "alpha"),
                                          home_.Join("missing.txt"),
                                          home_.WriteFile("c.txt", "gamma")};
  const util::Status st =
      RunToEnd({"--prompt", "p", "-f", files[0], "-f", files[1], "-f", files[2]});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("missing.txt"), std::string::npos) << st.error().Text();
  ASSERT_EQ(storage.Uploads().size(), 1u);
  EXPECT_TRUE(storage.Uploads()[0].completed);
  EXPECT_EQ(platform_.Count("POST", kSessionsPath), 0u);
  EXPECT_EQ(Upgrades(), 0u);
}

TEST_F(RunTest, ABusySessionIsFollowedUntilItIsIdleAgain) {
  CreateReady("running");
  auto run = Start({"--prompt", "p"});
  ASSERT_TRUE(Following());
  const std::string title = FakeRunChannel::Event({{"type", "title"}, {"title", "Plan"}});
  for (const std::string& frame :
       {FakeRunChannel::Status("idle"), FakeRunChannel::Chunk("Hel"), title,
        FakeRunChannel::Chunk("lo"), FakeRunChannel::Status("running"),
        FakeRunChannel::Status("idle"), FakeRunChannel::Status(kRunEndStatus)}) {
    platform_.SendOnChannels(frame);
  }
  ASSERT_TRUE(Finish(run));
  EXPECT_EQ(out_.str(), "Hello");
  const std::string err = err_.str();
  EXPECT_TRUE(err.starts_with(kCreated)) << err;
  EXPECT_TRUE(err.ends_with(kFinished)) << err;
  EXPECT_EQ(Occurrences(err, kFinished), 1u) << err;
  EXPECT_NE(err.find(std::string(kJoined) + "== Plan\n  {\"jsonrpc\""), std::string::npos) << err;

  // One join, with the run's value and the first id; nothing else, no leave and no cancel.
  const auto requests = channel_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(
      requests[0].payload,
      json::parse(R"({"jsonrpc":"2.0","method":"join","params":{"client":0,"sessionId":"s1"},)"
                  R"("id":"cli-1"})"));
  // The channel was closed by the client.
  ASSERT_TRUE(platform_.WaitForChannelFrames(2));
  EXPECT_TRUE(platform_.ChannelFrames().back().close);
}

TEST_F(RunTest, AnIdleSessionEndsWithTheEndOfItsPromptOrByTheWatchdog) {
  CreateReady("idle");
  {
    SCOPED_TRACE("the end of the prompt");
    auto run = Start({"--prompt", "p"});
    ASSERT_TRUE(Following());
    ASSERT_TRUE(AskedToSleep(15s));
    platform_.SendOnChannels(FakeRunChannel::Status("idle"));
    platform_.SendOnChannels(FakeRunChannel::PromptDone());
    ASSERT_TRUE(Finish(run));
    EXPECT_TRUE(err_.str().ends_with(std::string(kJoined) + kFinished)) << err_.str();
  }
  {
    SCOPED_TRACE("no end of the prompt");
    err_.str("");
    auto run = Start({"--prompt", "p"});
    ASSERT_TRUE(Following());
    ASSERT_TRUE(AskedToSleep(15s, 2));
    platform_.SendOnChannels(FakeRunChannel::Status("idle"));
    timer_.Advance(15s);
    ASSERT_TRUE(AskedToSleep(200ms, 2));
    timer_.Advance(200ms);
    ASSERT_TRUE(run.get());
    EXPECT_TRUE(err_.str().ends_with(std::string(kJoined) + kFinished)) << err_.str();
  }
  EXPECT_EQ(channel_.Methods(), (std::vector<std::string>{"join", "join"}));
}

TEST_F(RunTest, TheClientTimeOutBeatsTheWatchdogAndSucceeds) {
  settings::Settings().timeout = 5s;
  CreateReady("idle");
  auto run = Start({"--prompt", "p"});
  ASSERT_TRUE(Following());
  ASSERT_TRUE(AskedToSleep(15s));
  timer_.Advance(5s);
  ASSERT_TRUE(run.get());
  EXPECT_TRUE(err_.str().ends_with(std::string(kJoined) +
                                   "Stopped following the session after 5s; it goes on working\n"))
      << err_.str();
  EXPECT_EQ(channel_.Methods(), std::vector<std::string>{"join"});
}

TEST_F(RunTest, AClientTimeOutThatIsNotPositiveWaitsHalfAnHour) {
  CreateReady("running");
  for (const util::Duration timeout : {util::Duration(0), util::Duration(-5s)}) {
    SCOPED_TRACE(util::FormatDuration(timeout));
    settings::Settings().timeout = timeout;
    auto run = Start({"--prompt", "p"});
    ASSERT_TRUE(AskedToSleep(30min, timeout == util::Duration(0) ? 1 : 2));
    timer_.Advance(30min);
    ASSERT_TRUE(run.get());
    EXPECT_TRUE(
        err_.str().ends_with("Stopped following the session after 30m0s; it goes on "
                             "working\n"))
        << err_.str();
  }
}

TEST_F(RunTest, TheEndOfTheContextEndsTheRunSilently) {
  CreateReady("running");
  std::stop_source stop;
  auto run = Start({"--prompt", "p"}, util::Context(stop.get_token()));
  ASSERT_TRUE(Following());
  stop.request_stop();
  ASSERT_TRUE(run.get());
  EXPECT_TRUE(err_.str().ends_with(kJoined)) << err_.str();
  EXPECT_EQ(channel_.Methods(), std::vector<std::string>{"join"});
}

TEST_F(RunTest, ALostConnectionEndsTheRunAtOnceWithAnError) {
  CreateReady("running");
  std::stop_source stop;
  auto run = Start({"--prompt", "p"}, util::Context(stop.get_token()));
  ASSERT_TRUE(Following());
  platform_.DropChannels();
  if (run.wait_for(10s) != std::future_status::ready) {
    stop.request_stop();
    FAIL() << "the run goes on after the drop";
  }
  const util::Status st = run.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "follow the session: the channel's connection was lost before the run finished");
  EXPECT_EQ(Occurrences(err_.str(), kFinished), 0u);
}

TEST_F(RunTest, AFinishPendingWhenTheConnectionDropsWins) {
  CreateReady("running");
  auto run = Start({"--prompt", "p"});
  ASSERT_TRUE(Following());
  platform_.SendOnChannels(FakeRunChannel::Status("running"));
  platform_.SendOnChannels(FakeRunChannel::Status("idle"));
  ASSERT_TRUE(AskedToSleep(200ms));
  platform_.DropChannels();
  timer_.Advance(200ms);
  ASSERT_TRUE(run.get());
  EXPECT_TRUE(err_.str().ends_with(kFinished)) << err_.str();
}

TEST_F(RunTest, OnlyAnExplicitFalseRefusesTheJoin) {
  // A clock that never waits: a run that gets past the join ends at once by its time-out.
  testing::FakeClock at_once;
  rt_.timings.clock = &at_once;
  CreateReady("running");
  struct Case {
    const char* name;
    std::string params;
    bool refused;
  };
  const Case cases[] = {
      {"the flag false", R"({"ok":false})", true},
      {"the flag true", R"({"ok":true})", false},
      {"no params", "", false},
      {"no flag", R"({"other":false})", false},
      {"a text", R"({"ok":"false"})", false},
      {"a number", R"({"ok":0})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunChannelScript script;
    script.join_params = c.params;
    channel_.SetScript(script);
    err_.str("");
    const size_t frames = platform_.ChannelFrames().size();
    const util::Status st = RunToEnd({"--prompt", "p"});
    if (c.refused) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), "the session refused the join");
      EXPECT_FALSE(err_.str().ends_with(kJoined)) << err_.str();
    } else {
      ASSERT_TRUE(st) << st.error().Text();
      EXPECT_NE(err_.str().find(kJoined), std::string::npos) << err_.str();
    }
    // The join, then the client's close message.
    ASSERT_TRUE(platform_.WaitForChannelFrames(frames + 2));
    const auto received = platform_.ChannelFrames();
    EXPECT_TRUE(received[frames + 1].close);
  }
}

TEST_F(RunTest, AJoinWithoutAcknowledgementFailsAfterItsWait) {
  rt_.timings.join_ack = 200ms;
  testing::RunChannelScript script;
  script.ack_join = false;
  channel_.SetScript(script);
  CreateReady("running");
  const util::Status st = RunToEnd({"--prompt", "p"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "wait for the session to accept the join: timed out after 200ms waiting for "
            "\"run.joined\"");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(RunTest, AnAcknowledgementSentAtOnceWithTheFirstEventsIsSeen) {
  testing::RunChannelScript script;
  script.after_join = {FakeRunChannel::Chunk("early "), FakeRunChannel::PromptDone()};
  channel_.SetScript(script);
  CreateReady("idle");
  auto run = Start({"--prompt", "p"});
  ASSERT_TRUE(Finish(run));
  EXPECT_EQ(out_.str(), "early ");
}

}  // namespace
}  // namespace veldrin::sessions
