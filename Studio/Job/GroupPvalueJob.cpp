/*
 * Hands the two group matrices of its own statistics copy to the Python statistics package and
 * keeps the first column of the returned matrix as the p-values.
 */
#include "Job/GroupPvalueJob.h"

// Qt's "slots" keyword is a macro, and Python's headers use the word as a name.
#pragma push_macro("slots")
#undef slots
#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>
#pragma pop_macro("slots")

#include "Common/Logging.h"
#include "Job/PythonJobSupport.h"
#include "Particles/ParticleShapeStatistics.h"

namespace py = pybind11;

namespace zorvane {

GroupPvalueJob::GroupPvalueJob(const ParticleShapeStatistics& stats)
    : stats_(std::make_unique<ParticleShapeStatistics>(stats)) {}

// Defined here, where ParticleShapeStatistics is complete, since the header only forward declares
// the type its unique_ptr must delete.
GroupPvalueJob::~GroupPvalueJob() = default;

void GroupPvalueJob::run() {
  run_python_job_body([this] {
    ZV_LOG_DEBUG("{}", "Running group pvalue job");
    const Eigen::MatrixXd group1 = stats_->get_group1_matrix();
    const Eigen::MatrixXd group2 = stats_->get_group2_matrix();
    py::object compute =
        py::module_::import("zorvane").attr("stats").attr("compute_pvalues_for_group_difference_studio");
    py::object result = compute(group1, group2, 100);
    // Assigned last, so an exception in the import, call or cast leaves the earlier p-values
    // unchanged.
    pvalues_ = first_column(result.cast<Eigen::MatrixXd>());
    ZV_LOG_DEBUG("{}", "End group pvalue job");
  });
}

QString GroupPvalueJob::name() { return "Group p-values"; }

}  // namespace zorvane
