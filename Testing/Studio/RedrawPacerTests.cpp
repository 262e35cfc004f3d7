// The pacing of redraws that follow a stream of changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest/QtTest>

#include <vector>

#include "Optimize/RedrawPacer.h"

namespace zorvane {
namespace {

//! Changes numbered from 1; a draw notes the newest change it shows.
struct Changes {
  int latest = 0;
  std::vector<int> drawn;
  RedrawPacer pacer{[this] { drawn.push_back(latest); }};

  void change() {
    latest++;
    pacer.request();
  }
};

TEST(RedrawPacer, HoldsChangesThatComeTooSoonAndDrawsTheNewestOnce) {
  Changes changes;
  changes.pacer.set_interval(60);
  // The first change after a quiet spell is drawn at once.
  changes.change();
  EXPECT_EQ(changes.drawn, std::vector<int>({1}));
  // A burst within the interval: held, then drawn once, showing its last change.
  for (int i = 0; i < 5; i++) {
    changes.change();
  }
  EXPECT_EQ(changes.drawn, std::vector<int>({1}));
  EXPECT_TRUE(changes.pacer.pending());
  QTRY_VERIFY_WITH_TIMEOUT(!changes.pacer.pending(), 2000);
  EXPECT_EQ(changes.drawn, std::vector<int>({1, 6}));
  // Nothing more is drawn without a change.
  QTest::qWait(150);
  EXPECT_EQ(changes.drawn, std::vector<int>({1, 6}));
  // A change after the wait is drawn at once again.
  changes.change();
  EXPECT_EQ(changes.drawn, std::vector<int>({1, 6, 7}));
}

TEST(RedrawPacer, FlushDrawsAHeldChangeNow) {
  Changes changes;
  changes.pacer.set_interval(10000);
  changes.change();
  changes.change();
  EXPECT_EQ(changes.drawn, std::vector<int>({1}));
  changes.pacer.flush();
  EXPECT_EQ(changes.drawn, std::vector<int>({1, 2}));
  EXPECT_FALSE(changes.pacer.pending());
  // With nothing held, a flush draws nothing.
  changes.pacer.flush();
  EXPECT_EQ(changes.drawn, std::vector<int>({1, 2}));
}

TEST(RedrawPacer, ASlowDrawIsFollowedByTimeForTheUser) {
  int draws = 0;
  RedrawPacer pacer([&draws] {
    draws++;
    QThread::msleep(150);
  });
  pacer.set_interval(10);
  pacer.request();
  ASSERT_EQ(draws, 1);
  EXPECT_GE(pacer.last_draw_duration(), 150);
  const qint64 first = pacer.last_draw_start();
  // Past the interval, but within the free time after the draw: held.
  pacer.request();
  EXPECT_EQ(draws, 1);
  QTRY_COMPARE_WITH_TIMEOUT(draws, 2, 2000);
  // Timers may fire a millisecond early.
  EXPECT_GE(pacer.last_draw_start() - first, 150 + 100 - 2);
}

}  // namespace
}  // namespace zorvane
