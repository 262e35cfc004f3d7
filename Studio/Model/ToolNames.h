#pragma once

namespace zorvane {

// The names of the application's tools and of the analysis panel's modes, as the project
// stores them ("tool_state", "analysis_mode") and the window's rules compare them. A
// header of their own, with no widget behind it: the rules and their tests need the
// names, not the panels. `Session::DATA_C` and the others, and `AnalysisTool::MODE_PCA_C`
// and the others, carry the same texts.
namespace tool_names {
constexpr char data[] = "data";
constexpr char groom[] = "groom";
constexpr char optimize[] = "optimize";
constexpr char analysis[] = "analysis";
constexpr char quillnet[] = "quillnet";
}  // namespace tool_names

namespace analysis_mode_names {
constexpr char all_samples[] = "all samples";
constexpr char mean[] = "mean";
constexpr char pca[] = "pca";
constexpr char single_sample[] = "single sample";
constexpr char regression[] = "regression";
}  // namespace analysis_mode_names

}  // namespace zorvane
