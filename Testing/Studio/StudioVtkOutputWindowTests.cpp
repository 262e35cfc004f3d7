/*
 * Checks that text sent to VTK's output window arrives in the spdlog log at the matching level and
 * with its wording intact. The fixture swaps the process-wide window, and LogCapture collects what
 * is logged while a test runs, so the capture has to exist before the text is sent.
 */
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>
#include <vtkPolyDataNormals.h>

#include "Support/LogCapture.h"
#include "Visualization/StudioVtkOutputWindow.h"

namespace zorvane {
namespace {

//! Installs a fresh output window for the test and puts VTK's previous one back afterwards.
class StudioVtkOutputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The smart pointer keeps the previous window alive after SetInstance drops VTK's own
    // reference to it.
    previous_ = vtkOutputWindow::GetInstance();
    window_ = vtkSmartPointer<StudioVtkOutputWindow>::New();
    vtkOutputWindow::SetInstance(window_);
  }
  void TearDown() override {
    vtkOutputWindow::SetInstance(previous_);
    spdlog::set_level(level_);
  }

  vtkSmartPointer<vtkOutputWindow> previous_;
  vtkSmartPointer<StudioVtkOutputWindow> window_;
  // Read when the fixture is constructed, before the test body can change the level, so TearDown
  // restores the level from before the test.
  spdlog::level::level_enum level_ = spdlog::get_level();
};

TEST_F(StudioVtkOutputWindowTest, DeclaresItselfToVtk) {
  EXPECT_STREQ(window_->GetClassName(), "StudioVtkOutputWindow");
  EXPECT_TRUE(window_->IsA("vtkOutputWindow"));
  // The number counts inheritance steps up to the named type, so 0, 1 and 2 establish
  // vtkOutputWindow as the direct base.
  EXPECT_EQ(StudioVtkOutputWindow::GetNumberOfGenerationsFromBaseType("StudioVtkOutputWindow"), 0);
  EXPECT_EQ(StudioVtkOutputWindow::GetNumberOfGenerationsFromBaseType("vtkOutputWindow"), 1);
  EXPECT_EQ(StudioVtkOutputWindow::GetNumberOfGenerationsFromBaseType("vtkObject"), 2);
}

TEST_F(StudioVtkOutputWindowTest, FilterErrorBecomesOneErrorEntry) {
  test::LogCapture log;
  auto filter = vtkSmartPointer<vtkPolyDataNormals>::New();
  // The filter has no input, so updating it makes VTK report an error on the required port 0.
  filter->Update();
  ASSERT_EQ(log.errors().size(), 1u);
  // VTK's whole text: the source location, the class and its own message.
  EXPECT_NE(log.errors()[0].find("vtkPolyDataNormals"), std::string::npos) << log.errors()[0];
  EXPECT_NE(log.errors()[0].find("Input port 0"), std::string::npos) << log.errors()[0];
  EXPECT_NE(log.errors()[0].find("ERROR"), std::string::npos) << log.errors()[0];
}

TEST_F(StudioVtkOutputWindowTest, ChannelsReachTheirLevelsLiterally) {
  spdlog::set_level(spdlog::level::debug);
  test::LogCapture log;
  vtkOutputWindow* base = vtkOutputWindow::GetInstance();
  // Braces and percent signs would be taken as placeholders if the text were used as a format
  // string, so they have to come out unchanged.
  base->DisplayWarningText("warning {} 100%d");
  base->DisplayGenericWarningText("generic {0} %s");
  base->DisplayDebugText("debug {} %d");
  base->DisplayErrorText("error {} %n");

  ASSERT_EQ(log.warnings().size(), 2u);
  EXPECT_EQ(log.warnings()[0], "warning {} 100%d");
  EXPECT_EQ(log.warnings()[1], "generic {0} %s");
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0], "error {} %n");
  ASSERT_EQ(log.debugs().size(), 1u);
  // Searched for and not compared whole, so the debug entry may carry other text around the
  // message.
  EXPECT_NE(log.debugs()[0].find("debug {} %d"), std::string::npos) << log.debugs()[0];
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(StudioVtkOutputWindowTest, DebugTextStaysInTheConsoleBelowDebugLevel) {
  // At info level the debug text must leave no entry in any of the four captured lists.
  spdlog::set_level(spdlog::level::info);
  test::LogCapture log;
  vtkOutputWindow::GetInstance()->DisplayDebugText("debug text");
  EXPECT_TRUE(log.debugs().empty());
  EXPECT_TRUE(log.errors().empty() && log.warnings().empty() && log.messages().empty());
}

}  // namespace
}  // namespace zorvane
