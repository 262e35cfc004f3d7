#pragma once

#include <string>

#include "Analyze/DisplayMode.h"
#include "Model/ToolNames.h"

namespace zorvane {

// What choosing a tool does to the view, as the session applies it in the same batch as the
// tool itself: which surfaces the tool shows and whether the tiles' cameras are fitted anew.
// Plain functions of the tool names; any thread may call them.

//! How a tool sets the display mode.
enum class ToolDisplay {
  //! The display mode the user had stays.
  keep,
  original,
  //! Groomed surfaces when the project has groomed files, else the mode stays.
  groomed_if_present,
  reconstructed,
};

//! One tool's row: its name, its display mode, and whether choosing it fits the cameras anew
//! (a tool that shows other shapes or other surfaces than the one before).
struct ToolRule {
  const char* tool;
  ToolDisplay display;
  bool resets_cameras;
};

inline constexpr ToolRule kToolRules[] = {
    {tool_names::data, ToolDisplay::keep, false},
    {tool_names::groom, ToolDisplay::original, false},
    {tool_names::optimize, ToolDisplay::groomed_if_present, true},
    {tool_names::analysis, ToolDisplay::reconstructed, true},
    {tool_names::quillnet, ToolDisplay::reconstructed, true},
};

//! The row of `tool`; a tool name no row has (from a stored project) keeps the view.
inline ToolRule tool_rule(const std::string& tool) {
  for (const ToolRule& rule : kToolRules) {
    if (tool == rule.tool) {
      return rule;
    }
  }
  return {tool_names::data, ToolDisplay::keep, false};
}

//! The display mode `tool` shows when chosen with `current` shown. `before_network` is the mode
//! the user had when the network tool was chosen: the network tool's tiles show its own shapes
//! reconstructed, and a tool that keeps the view comes back to what was shown before it.
inline DisplayMode tool_display_mode(const std::string& tool, const std::string& previous, DisplayMode current,
                                     DisplayMode before_network, bool groomed_present) {
  switch (tool_rule(tool).display) {
    case ToolDisplay::original:
      return DisplayMode::Original;
    case ToolDisplay::groomed_if_present:
      return groomed_present ? DisplayMode::Groomed : current;
    case ToolDisplay::reconstructed:
      return DisplayMode::Reconstructed;
    case ToolDisplay::keep:
      break;
  }
  return previous == tool_names::quillnet ? before_network : current;
}

//! Whether choosing `tool` after `previous` fits the cameras anew: the optimize, analysis and
//! network tools always; the data and groom tools after the network tool, whose tiles showed
//! other shapes. Otherwise the user's view stays.
inline bool tool_resets_cameras(const std::string& tool, const std::string& previous) {
  return tool_rule(tool).resets_cameras || (previous == tool_names::quillnet && tool != tool_names::quillnet);
}

}  // namespace zorvane
