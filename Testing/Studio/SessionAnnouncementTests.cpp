// How the session delivers its announcement to its followers: writes made while it is
// delivered, a follower that keeps writing, and the end of a load.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "Analyze/ShapeModel.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Support/LogCapture.h"

namespace zorvane {
namespace {

//! "follower: kind, kind" for every delivery a follower saw, in the order they came.
using Deliveries = std::vector<std::string>;

std::string joined(const std::string& follower, SessionChanges changes) {
  std::string text = follower + ":";
  for (const std::string& name : changes.names()) {
    text += " " + name;
  }
  return text;
}

std::vector<std::string> errors_with(const test::LogCapture& log, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& error : log.errors()) {
    if (error.find(part) != std::string::npos) {
      found.push_back(error);
    }
  }
  return found;
}

// A follower that writes to the session while the announcement is delivered does not
// overtake it: every follower sees the first announcement, then what was written meanwhile,
// as one further announcement, which is logged as a second pass.
TEST(SessionAnnouncement, AWriteDuringTheDeliveryComesAfterEveryFollowerSawTheFirst) {
  Preferences prefs;
  Session session(prefs);
  test::LogCapture log;
  Deliveries seen;
  bool wrote = false;
  QObject::connect(&session, &Session::changed, [&](SessionChanges changes) {
    seen.push_back(joined("first", changes));
    if (!wrote) {
      wrote = true;
      session.reset_cameras();
      session.set_run_active(true);
    }
  });
  QObject::connect(&session, &Session::changed,
                   [&](SessionChanges changes) { seen.push_back(joined("second", changes)); });
  session.set_tool_state(Session::GROOM_C);
  EXPECT_EQ(seen, (Deliveries{"first: tool", "second: tool", "first: run state camera", "second: run state camera"}));
  const auto passes = errors_with(log, "second pass");
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_NE(passes[0].find("(run state, camera)"), std::string::npos) << passes[0];
}

// Writes during the deliveries are delivered until none come (a fixed point), each pass
// after the first logged with its kinds; a follower that never stops is cut off after a
// bounded number of passes, and what it wrote then is still delivered, once the event loop
// runs again.
TEST(SessionAnnouncement, FurtherPassesRunToAFixedPointWithinABoundAndLoseNothing) {
  struct Case {
    const char* name;
    int writes;
    //! Deliveries before the event loop runs, and after it ran.
    int delivered_at_once;
    int delivered_in_all;
    size_t pass_errors;
    bool bound_reached;
  };
  const std::vector<Case> cases = {
      {"three writes", 3, 4, 4, 3, false},
      {"a follower that keeps writing", 40, Session::kMaxAnnouncementPasses, 41, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preferences prefs;
    Session session(prefs);
    test::LogCapture log;
    int delivered = 0;
    int writes = 0;
    SessionChanges last;
    QObject::connect(&session, &Session::changed, [&](SessionChanges changes) {
      delivered++;
      last = changes;
      if (writes < c.writes) {
        writes++;
        // Every write a different fact, so that each one is announced.
        session.set_pca_view(0, writes);
      }
    });
    session.reset_cameras();
    EXPECT_EQ(delivered, c.delivered_at_once);
    for (int turn = 0; turn < 20; turn++) {
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(delivered, c.delivered_in_all);
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(session.get_pca_value(), c.writes) << "the last write was delivered";
    EXPECT_TRUE(last.contains(SessionChange::pca_view));
    if (c.bound_reached) {
      // Cut off after each bounded run of passes: 40 writes in runs of the bound.
      EXPECT_EQ(errors_with(log, "still changed the session after").size(),
                static_cast<size_t>(c.writes / Session::kMaxAnnouncementPasses));
    } else {
      EXPECT_EQ(errors_with(log, "(principal mode view)").size(), c.pass_errors);
      EXPECT_EQ(errors_with(log, "a second pass was needed").size(), 1u);
      EXPECT_EQ(errors_with(log, "pass 3 was needed").size(), 1u);
      EXPECT_EQ(errors_with(log, "pass 4 was needed").size(), 1u);
    }
  }
}

// A load is announced once, at its end: every kind, to every follower; nothing of what the
// loading did reaches a follower before.
TEST(SessionAnnouncement, TheEndOfALoadAnnouncesEveryKindOnceToEveryFollower) {
  Preferences prefs;
  Session session(prefs);
  std::vector<SessionChanges> first, second;
  QObject::connect(&session, &Session::changed, [&](SessionChanges changes) { first.push_back(changes); });
  QObject::connect(&session, &Session::changed, [&](SessionChanges changes) { second.push_back(changes); });
  int models = 0;
  QObject::connect(&session, &Session::shape_model_changed, [&] { models++; });
  session.set_loading(true);
  session.set_tool_state(Session::ANALYSIS_C);
  session.set_run_active(true);
  session.set_run_active(false);
  session.set_pca_view(1, 2.0);
  session.get_shape_model().reset();
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(models, 0);
  session.set_loading(false);
  EXPECT_EQ(first, std::vector<SessionChanges>{SessionChanges::all()});
  EXPECT_EQ(second, std::vector<SessionChanges>{SessionChanges::all()});
  EXPECT_EQ(models, 1);
}

}  // namespace
}  // namespace zorvane
