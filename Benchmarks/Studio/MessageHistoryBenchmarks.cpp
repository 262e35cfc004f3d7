// Messages of a worker thread reach the message history through queued calls. Every
// message costs the same however long the history is: the 10,000th message of a run may
// cost at most twice the 100th ("vs_100th", goal: at most 2) while the history is hidden.
// The shown history is a reference without a goal. Costs are the GUI thread's time to
// deliver one message, the median over 21 messages around each position. Needs an X
// server (run under xvfb-run); skips without one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Common/Logging.h"
#include "Interface/ZorvaneStudioApp.h"

// Last: the X headers define macros that clash with others.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMessages = 10000;

bool display_reachable() {
  static const bool reachable = [] {
    const char* display = std::getenv("DISPLAY");
    return display && *display && XOpenDisplay(nullptr) != nullptr;
  }();
  return reachable;
}

QListWidget* history_list() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "LogWindow") {
      return widget->findChild<QListWidget*>("history_list_");
    }
  }
  return nullptr;
}

double median_around(std::vector<double> costs, int position) {
  std::vector<double> window(costs.begin() + (position - 11), costs.begin() + (position + 10));
  std::nth_element(window.begin(), window.begin() + 10, window.end());
  return window[10];
}

void BM_MessageHistory(benchmark::State& state) {
  if (!display_reachable()) {
    state.SkipWithError("no X server (run under xvfb-run)");
    return;
  }
  const bool shown = state.range(0) != 0;
  for (auto _ : state) {
    zorvane::ZorvaneStudioApp window;
    window.show();
    QListWidget* history = history_list();
    if (shown) {
      history->window()->show();
    }
    QApplication::processEvents();
    const int start = history->count();

    // The worker logs one message, then waits until the GUI thread has listed it, so that
    // each delivery is timed on its own.
    std::atomic<int> delivered{0};
    std::thread worker([&delivered]() {
      for (int i = 0; i < kMessages; i++) {
        zorvane::Logging::Instance().log_message("message " + std::to_string(i), __LINE__, __FILE__);
        while (delivered.load() <= i) {
          std::this_thread::yield();
        }
      }
    });
    std::vector<double> costs;
    costs.reserve(kMessages);
    while (static_cast<int>(costs.size()) < kMessages) {
      const auto begin = Clock::now();
      QApplication::processEvents();
      const int listed = history->count() - start;
      if (listed > static_cast<int>(costs.size())) {
        costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        delivered = listed;
      }
    }
    worker.join();
    const double at_100 = median_around(costs, 100);
    const double at_10000 = median_around(costs, kMessages - 11);
    state.counters["us_100th"] = at_100;
    state.counters["us_10000th"] = at_10000;
    state.counters["vs_100th"] = at_10000 / at_100;
    history->window()->hide();
  }
}
BENCHMARK(BM_MessageHistory)->Arg(0)->Arg(1)->ArgNames({"shown"})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
