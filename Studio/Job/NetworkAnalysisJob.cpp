/*
 * Drives the Python package's network analysis on the shared project. The constructor takes the
 * group and feature, the setters supply the p-value settings and iteration count, and run passes
 * them on, starts the analysis and keeps the first column of each of its two result matrices.
 */
#include "Job/NetworkAnalysisJob.h"

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#pragma pop_macro("slots")

#include "Common/Logging.h"
#include "Job/PythonJobSupport.h"
#include "Project/Project.h"

namespace py = pybind11;

namespace zorvane {

NetworkAnalysisJob::NetworkAnalysisJob(std::shared_ptr<Project> project, std::string target_group,
                                       std::string target_feature)
    : project_(std::move(project)),
      target_group_(std::move(target_group)),
      target_feature_(std::move(target_feature)) {}

NetworkAnalysisJob::~NetworkAnalysisJob() = default;

void NetworkAnalysisJob::run() {
  run_python_job_body([this] {
    ZV_LOG_DEBUG("{}", "Running network analysis job");
    // Importing the package registers zorvane_py's Project, which the project crosses as.
    py::object network_analysis_class = py::module_::import("zorvane").attr("NetworkAnalysis");
    py::object analysis = network_analysis_class(project_);
    // The settings go in before the package's run is called; p-value settings and iterations that
    // the owner has not set are passed as 0.
    analysis.attr("set_target_group")(py::str(target_group_));
    analysis.attr("set_target_feature")(py::str(target_feature_));
    analysis.attr("set_pvalue_of_interest")(py::float_(pvalue_of_interest_));
    analysis.attr("set_pvalue_threshold")(py::float_(pvalue_threshold_));
    analysis.attr("set_num_iterations")(py::int_(num_iterations_));
    analysis.attr("run")();
    const Eigen::MatrixXd network_values = analysis.attr("particle_network_values").cast<Eigen::MatrixXd>();
    const Eigen::MatrixXd spm_values = analysis.attr("particle_spm_values").cast<Eigen::MatrixXd>();
    // Both matrices are fetched and converted before either member changes, so a failed cast
    // leaves the previous pair of results together.
    tvalues_ = first_column(network_values);
    spm_values_ = first_column(spm_values);
    ZV_LOG_DEBUG("{}", "End network analysis job");
  });
}

QString NetworkAnalysisJob::name() { return "Network Analysis"; }

}  // namespace zorvane
