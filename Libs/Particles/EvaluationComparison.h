#pragma once

#include <iosfwd>

namespace zorvane {
namespace evaluation {

//! Verdicts of ParticleSystemEvaluation::EvaluationCompare on the one-mode values of
//! two models. Each writes "Comparing <measure>: a vs b: " and its verdict line on
//! `out` and returns true when the values agree:
//! - compactness agrees within 0.07 ("ok" / "different");
//! - generalization differs when |a - b| is at least 0.1 and more than 10 % of either
//!   value ("different (" |a - b| ")");
//! - specificity differs when |a - b| is more than 25 % of either value.
bool compareCompactness(std::ostream& out, double a, double b);
bool compareGeneralization(std::ostream& out, double a, double b);
bool compareSpecificity(std::ostream& out, double a, double b);

}  // namespace evaluation
}  // namespace zorvane
