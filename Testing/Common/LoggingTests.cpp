#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>
#include <vector>

#include "Common/Logging.h"
#include "Support/TestSupport.h"

using namespace zorvane;

// The singleton reads ZV_LOG_LEVEL once, so each level is checked in a child
// process: this test binary runs itself with only the LoggingChild test enabled.
// The child prints what its callbacks received; the parent checks it.
TEST(LoggingChild, Probe) {
  const char* file = std::getenv("ZV_LOGGING_CHILD_FILE");
  if (!file) GTEST_SKIP() << "runs only as a child of the logging tests";
  auto& log = Logging::Instance();
  log.set_debug_callback([](std::string s) { std::printf("debug-callback:%s\n", s.c_str()); });
  log.set_message_callback([](std::string s) { std::printf("message-callback:%s\n", s.c_str()); });
  log.close_log();  // before any open: nothing
  log.open_file_log(file);
  ZV_LOG_DEBUG("dbg {}", 1);
  log.log_debug("plain", 7, "C:\\src\\win.cpp");
  log.log_debug("bare", 8, "nofolder.cpp");
  ZV_LOG_MESSAGE("hello {}", "world");
  log.close_log();
  log.close_log();
  std::fflush(stdout);
}

namespace {
struct ChildRun {
  test::RunResult result;
  std::string file_text;
};

ChildRun runChild(const std::string& level) {
  test::TempDir dir;
  std::string log_file = dir.file("log.txt");
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  self[n > 0 ? n : 0] = 0;
  std::vector<std::string> env{"ZV_LOGGING_CHILD_FILE=" + log_file, "ZV_LOG_LEVEL=" + level};
  ChildRun run;
  run.result = test::runProgram({self, "--gtest_filter=LoggingChild.Probe"}, "", env);
  run.file_text = test::readFile(log_file);
  return run;
}
}  // namespace

TEST(Logging, LevelUnsetWritesNoDebugLines) {
  auto run = runChild("");
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_EQ(run.file_text.find("dbg"), std::string::npos);
  EXPECT_EQ(run.result.out.find("debug-callback"), std::string::npos);
  EXPECT_NE(run.result.out.find("message-callback:hello world"), std::string::npos);
  // File lines: "[YYYY-MM-DD HH:MM:SS.mmm] [info] msg", and "Log Closed" exactly once.
  std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] hello world)");
  EXPECT_TRUE(std::regex_search(run.file_text, line)) << run.file_text;
  size_t first = run.file_text.find("Log Closed");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(run.file_text.find("Log Closed", first + 1), std::string::npos);
}

TEST(Logging, DebugLevelCallsDebugCallbackWithPrefix) {
  auto run = runChild("debug");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("debug-callback:[LoggingTests.cpp|"), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find("debug-callback:[win.cpp|7] plain"), std::string::npos);
  EXPECT_NE(run.result.out.find("debug-callback:[nofolder.cpp|8] bare"), std::string::npos);
  EXPECT_NE(run.file_text.find("[debug] [win.cpp|7] plain"), std::string::npos) << run.file_text;
}

TEST(Logging, TraceLevelLogsDebugLinesWithoutCallback) {
  auto run = runChild("trace");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out.find("debug-callback"), std::string::npos);
  EXPECT_NE(run.file_text.find("[nofolder.cpp|8] bare"), std::string::npos);
}

TEST(Logging, CallbacksAndUncreatableLogFile) {
  auto& log = Logging::Instance();
  std::string status, progress_text;
  double progress = -1;
  log.show_status("nobody listens", __LINE__, __FILE__);  // no callback: nothing happens
  log.set_status_callback([&](std::string s) { status = s; });
  log.set_progress_callback([&](double v, std::string s) {
    progress = v;
    progress_text = s;
  });
  ZV_SHOW_STATUS("working {}", 3);
  ZV_SHOW_PROGRESS(42.5, "Grooming ({}/{} ops)", 1, 4);
  EXPECT_EQ(status, "working 3");
  EXPECT_EQ(progress, 42.5);
  EXPECT_EQ(progress_text, "Grooming (1/4 ops)");
  log.set_status_callback({});
  log.set_progress_callback({});

  // A path below a regular file can never be created (the file sink would create
  // missing folders otherwise).
  test::TempDir dir;
  test::writeFile(dir.file("plain"), "x");
  std::string bad = dir.file("plain/sub/log.txt");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log.open_file_log(bad);
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Log file init failed: "), std::string::npos) << out;
  EXPECT_FALSE(log.check_log_open());
  EXPECT_EQ(log.get_log_filename(), bad);
}

// A front end removes its callback and then destroys what the callback refers to: once
// the setter has returned, no thread may still be inside the old callback. The callback
// dawdles so that, without the lock, a call would still be running when the state goes.
TEST(LoggingCallbacks, ReplacingACallbackWaitsForCallsInProgress) {
  auto& log = Logging::Instance();
  struct Receiver {
    std::atomic<bool> destroyed{false};
    std::atomic<int> calls{0};
    std::atomic<int> late_calls{0};
  } receiver;
  log.set_message_callback([&receiver](std::string) {
    ++receiver.calls;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (receiver.destroyed) ++receiver.late_calls;
  });
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    while (!stop) log.log_message("from the worker", __LINE__, __FILE__);
  });
  while (receiver.calls < 20) std::this_thread::yield();
  log.set_message_callback({});
  receiver.destroyed = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  logger.join();
  EXPECT_EQ(receiver.late_calls, 0);
}

// A callback that logs again on its own thread does not deadlock.
TEST(LoggingCallbacks, ACallbackMayLogAgain) {
  auto& log = Logging::Instance();
  std::vector<std::string> seen;
  log.set_status_callback([&](std::string text) {
    seen.push_back(text);
    if (text == "outer") log.show_status("inner", __LINE__, __FILE__);
  });
  std::thread([&] { log.show_status("outer", __LINE__, __FILE__); }).join();
  log.set_status_callback({});
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
}
