#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <string>
#include <vector>

#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

class RecentProjects : public test::ProjectWindowTest {
 protected:
  //! Stores `names` as recent projects, the last one newest, each with the folder itself.
  void seed(const std::vector<std::string>& names) {
    Preferences store;
    for (const auto& name : names) {
      store.add_recent_file(path(name), QString::fromStdString(dir_.path()));
    }
  }
  QAction* recent(int i) { return action(qPrintable(QString("action_recent%1").arg(i))); }
  //! The texts of the visible entries.
  QStringList shown() {
    QStringList texts;
    for (int i = 1; i <= 8; i++) {
      if (recent(i)->isVisible()) {
        texts << recent(i)->text();
      }
    }
    return texts;
  }
};

TEST_F(RecentProjects, MenuShowsTheEightNewestStoredProjects) {
  for (int i = 0; i < 10; i++) {
    test::writeFile(dir_.file("p" + std::to_string(i) + ".zvproj"), "{}");
  }
  struct Case {
    std::vector<std::string> stored;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"p2.zvproj", "p1.zvproj", "p0.zvproj"}, {"&1 p0.zvproj", "&2 p1.zvproj", "&3 p2.zvproj"}},
      // A vanished file and an older entry of the same file are left out.
      {{"p1.zvproj", "gone.zvproj", "p0.zvproj", "p1.zvproj"}, {"&1 p1.zvproj", "&2 p0.zvproj"}},
      {{"p9.zvproj", "p8.zvproj", "p7.zvproj", "p6.zvproj", "p5.zvproj", "p4.zvproj", "p3.zvproj", "p2.zvproj",
        "p1.zvproj", "p0.zvproj"},
       {"&1 p0.zvproj", "&2 p1.zvproj", "&3 p2.zvproj", "&4 p3.zvproj", "&5 p4.zvproj", "&6 p5.zvproj",
        "&7 p6.zvproj", "&8 p7.zvproj"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.join(",").toStdString());
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio").clear();
    window_.reset();
    seed(c.stored);
    EXPECT_EQ(shown(), c.expected);
    for (int i = 1; i <= 8; i++) {
      const bool listed = i <= c.expected.size();
      if (listed) {
        EXPECT_TRUE(recent(i)->isEnabled()) << i;
        const QString file = recent(i)->data().toStringList().value(0);
        EXPECT_EQ(recent(i)->data().toStringList(), (QStringList{file, QString::fromStdString(dir_.path())}));
        EXPECT_EQ(QFileInfo(file).fileName(), c.expected[i - 1].mid(3));
      }
    }
  }
}

TEST_F(RecentProjects, ReopeningRestoresTheRecordedFolderFirst) {
  const QString good = save_study(two_subjects(), "good.zvproj");
  test::writeFile(dir_.file("bad.zvproj"), "not a project");
  seed({"bad.zvproj", "good.zvproj"});
  test::TempDir elsewhere;
  QDir::setCurrent(QString::fromStdString(elsewhere.path()));

  // Entry 2 is the broken project: the folder changes although the load fails.
  ASSERT_EQ(shown(), (QStringList{"&1 good.zvproj", "&2 bad.zvproj"}));
  recent(2)->trigger();
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(),
            QFileInfo(QString::fromStdString(dir_.path())).canonicalFilePath());
  EXPECT_EQ(window().session()->get_num_shapes(), 0);
  EXPECT_EQ(shown(), (QStringList{"&1 good.zvproj", "&2 bad.zvproj"})) << "a failed open moves nothing";

  // Opening a listed project moves it first.
  QDir::setCurrent(QString::fromStdString(elsewhere.path()));
  seed({"good.zvproj", "bad.zvproj"});
  window().update_recent_files();
  ASSERT_EQ(shown(), (QStringList{"&1 bad.zvproj", "&2 good.zvproj"}));
  recent(2)->trigger();
  EXPECT_EQ(window().session()->get_num_shapes(), 2);
  EXPECT_EQ(window().windowTitle(), "good");
  EXPECT_EQ(shown(), (QStringList{"&1 good.zvproj", "&2 bad.zvproj"}));
  EXPECT_EQ(window().prefs().get_recent_files().value(0), good);

  // An entry without its two strings does nothing.
  const Session* open = window().session().data();
  recent(1)->setData(QStringList{good});
  recent(1)->trigger();
  EXPECT_EQ(window().session().data(), open);
}

// One project opened by two spellings (a link to it, then its own name): the menu lists it
// once, first, under the name it was last opened by.
TEST_F(RecentProjects, AProjectOpenedByTwoSpellingsIsListedOnceAndFirst) {
  const QString real = save_study(two_subjects(), "knee.zvproj");
  const QString other = save_study(two_subjects(), "other.zvproj");
  const QString link = path("link.zvproj");
  ASSERT_TRUE(QFile::link(real, link));

  open_by_menu(link);
  open_by_menu(other);
  ASSERT_EQ(shown(), (QStringList{"&1 other.zvproj", "&2 link.zvproj"}));
  open_by_menu(real);
  ASSERT_EQ(window().windowTitle(), "knee");
  EXPECT_EQ(shown(), (QStringList{"&1 knee.zvproj", "&2 other.zvproj"}));
  EXPECT_EQ(recent(1)->data().toStringList().value(0), real);
}

}  // namespace
}  // namespace zorvane
