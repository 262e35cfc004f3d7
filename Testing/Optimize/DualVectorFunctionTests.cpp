/*
 * Checks how a DualVectorFunction merges two other vector functions. Two terms with fixed answers
 * are wired to one dual function, so each expected update, step and energy can be worked out by
 * hand. A table runs these numbers through the enable flags and scalings. The other tests read a
 * log shared by both terms to see which calls get through, and look at what a clone keeps, renames
 * or switches off.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Optimize/Function/DualVectorFunction.h"

namespace zorvane {
namespace {

using Vector = VectorFunction::VectorType;

// A term with fixed answers that logs the calls it receives.
class FixedTerm : public VectorFunction {
 public:
  using Self = FixedTerm;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  std::string name;
  Vector update{0.0};
  double step = 0.0;
  double energy = 0.0;
  bool cloneable = true;
  // Not owned. While it is null nothing is recorded; Terms points it at its own vector, which has
  // to outlive the calls on this term.
  std::vector<std::string>* log = nullptr;

  Vector Evaluate(unsigned int, unsigned int, ParticleSystem*, double& maxStep) override {
    maxStep = step;
    return update;
  }
  Vector Evaluate(unsigned int, unsigned int, ParticleSystem*, double& maxStep, double& e) override {
    maxStep = step;
    e = energy;
    return update;
  }
  double Energy(unsigned int, unsigned int, ParticleSystem*) override { return energy; }
  void BeforeIteration() override { record("BeforeIteration"); }
  void AfterIteration() override { record("AfterIteration"); }
  void BeforeEvaluate(unsigned int, unsigned int, ParticleSystem*) override { record("BeforeEvaluate"); }
  // Returns null when told to, so that a test can play a term without a clone. The apostrophe
  // added to the name tells a copy from its source, and the copy writes to the same log.
  // `cloneable` is not carried over, so a copy can itself be cloned.
  VectorFunction::Pointer Clone() override {
    if (!cloneable) {
      return nullptr;
    }
    Pointer copy = New();
    copy->name = name + "'";
    copy->update = update;
    copy->step = step;
    copy->energy = energy;
    copy->log = log;
    return copy.GetPointer();
  }

 private:
  void record(const std::string& call) {
    if (log) {
      log->push_back(name + "." + call);
    }
  }
};

struct Terms {
  FixedTerm::Pointer a = FixedTerm::New();
  FixedTerm::Pointer b = FixedTerm::New();
  DualVectorFunction::Pointer dual = DualVectorFunction::New();
  std::vector<std::string> log;

  Terms() {
    a->name = "A";
    a->update = Vector(1.0, 0.0, 0.0);
    a->step = 2.0;
    a->energy = 3.0;
    b->name = "B";
    b->update = Vector(0.0, 10.0, 0.0);
    b->step = 20.0;
    b->energy = 30.0;
    // One vector serves both terms, which keeps the order of calls across them visible. The
    // pointer refers to this very object, so a Terms must stay where it was built.
    a->log = b->log = &log;
    dual->SetTermA(a);
    dual->SetTermB(b);
  }
};

// One row of settings and the answers expected for A = (1, 0, 0), step 2, energy 3 and B = (0, 10,
// 0), step 20, energy 30. With both on and scalings 0.5 and 2, the update is (1, 0.5 * 10, 0) =
// (1, 5, 0), the step is A's 2, and the energy is 3 + 2 * 30 = 63.
struct DualCase {
  const char* what;
  bool aOn, bOn;
  double gradientScaling, energyScaling;
  Vector update1;  // Evaluate without energy
  double step1;
  Vector update2;  // Evaluate with energy
  double step2, energy2;
  double energy;   // Energy
  double energyB;  // EnergyB
};

TEST(DualVectorFunction, CombinesTermsByFlagsAndScalings) {
  // B's scalings work relative to A: with B alone and scalings 0.5 and 2, update and energy stay
  // at 10 and 30, while EnergyB still gives 2 * 30 = 60. A scaling of zero is the exception, since
  // it drops B's share even when B is alone.
  const DualCase cases[] = {
      {"defaults: term A alone", true, false, 1.0, 1.0, {1, 0, 0}, 2, {1, 0, 0}, 2, 3, 3, 0},
      {"both on: A's step, scaled B", true, true, 0.5, 2.0, {1, 5, 0}, 2, {1, 5, 0}, 2, 63, 63, 60},
      {"gradient scaling 0 drops B's update", true, true, 0.0, 1.0, {1, 0, 0}, 2, {1, 0, 0}, 2, 33, 33, 30},
      {"gradient scaling 0 with only B: no update, no step", false, true, 0.0, 1.0, {0, 0, 0}, 0, {0, 0, 0}, 0, 30,
       30, 30},
      {"energy scaling 0 drops B's update in the energy form only", true, true, 1.0, 0.0, {1, 10, 0}, 2, {1, 0, 0}, 2,
       3, 3, 0},
      {"only B: unscaled update and energy, EnergyB scaled", false, true, 0.5, 2.0, {0, 10, 0}, 20, {0, 10, 0}, 20, 30,
       30, 60},
      {"only B with energy scaling 0", false, true, 1.0, 0.0, {0, 10, 0}, 20, {0, 0, 0}, 20, 0, 0, 0},
  };
  for (const DualCase& c : cases) {
    SCOPED_TRACE(c.what);
    Terms t;
    t.dual->SetTermAEnabled(c.aOn);
    t.dual->SetTermBEnabled(c.bOn);
    t.dual->SetRelativeGradientScaling(c.gradientScaling);
    t.dual->SetRelativeEnergyScaling(c.energyScaling);

    // No row expects -1, so an output that Evaluate leaves unwritten fails the comparison. The
    // step is set back before the second form for the same reason.
    double step = -1.0, energy = -1.0;
    EXPECT_EQ(t.dual->Evaluate(0, 0, nullptr, step), c.update1);
    EXPECT_EQ(step, c.step1);
    step = -1.0;
    EXPECT_EQ(t.dual->Evaluate(0, 0, nullptr, step, energy), c.update2);
    EXPECT_EQ(step, c.step2);
    EXPECT_EQ(energy, c.energy2);
    EXPECT_EQ(t.dual->Energy(0, 0, nullptr), c.energy);
    // A's energy is never scaled: it is 3 or, with the term off, 0.
    EXPECT_EQ(t.dual->EnergyA(0, 0, nullptr), c.aOn ? 3.0 : 0.0);
    EXPECT_EQ(t.dual->EnergyB(0, 0, nullptr), c.energyB);
  }
}

TEST(DualVectorFunction, ForwardsHooksToEnabledTermsAndSettingsToSetTerms) {
  Terms t;  // A on, B off
  t.dual->BeforeIteration();
  t.dual->BeforeEvaluate(0, 0, nullptr);
  t.dual->AfterIteration();
  // Comparing the whole log also proves that B, which is off, received nothing.
  EXPECT_EQ(t.log, (std::vector<std::string>{"A.BeforeIteration", "A.BeforeEvaluate", "A.AfterIteration"}));

  // The energy log prepares a term even when it is off.
  t.log.clear();
  t.dual->EnergyB(0, 0, nullptr);
  EXPECT_EQ(t.log, (std::vector<std::string>{"B.BeforeEvaluate"}));

  t.dual->SetDomainNumber(5);
  // A made-up address: the test only compares it and never looks behind it.
  auto* system = reinterpret_cast<ParticleSystem*>(0x10);
  t.dual->SetParticleSystem(system);
  // B is still off here, so its check shows that settings reach a term whatever its flag says.
  for (const VectorFunction* f : {static_cast<VectorFunction*>(t.dual), static_cast<VectorFunction*>(t.a),
                                  static_cast<VectorFunction*>(t.b)}) {
    EXPECT_EQ(f->GetDomainNumber(), 5u);
    EXPECT_EQ(f->GetParticleSystem(), system);
  }
  EXPECT_EQ(t.dual->GetNameOfClass(), std::string("DualVectorFunction"));
}

TEST(DualVectorFunction, CloneUsesTheTermsClonesAndSwitchesOffATermWithoutOne) {
  Terms t;
  t.dual->SetTermBEnabled(true);
  t.dual->SetRelativeGradientScaling(0.25);
  t.dual->SetRelativeEnergyScaling(4.0);
  t.dual->SetDomainNumber(3);
  // B was switched on above, so the flag found off in the copy can only come from the missing
  // clone.
  t.b->cloneable = false;

  // The smart pointer holds the clone alive while the raw `copy` below is in use.
  const VectorFunction::Pointer copyOwner = t.dual->Clone();
  auto* copy = dynamic_cast<DualVectorFunction*>(copyOwner.GetPointer());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->GetTermAEnabled());
  EXPECT_FALSE(copy->GetTermBEnabled());
  EXPECT_EQ(copy->GetTermB(), nullptr);
  ASSERT_NE(copy->GetTermA(), nullptr);
  EXPECT_NE(copy->GetTermA(), t.a.GetPointer());
  // The apostrophe shows that the term went through its own Clone.
  EXPECT_EQ(dynamic_cast<FixedTerm*>(copy->GetTermA())->name, "A'");
  EXPECT_EQ(copy->GetRelativeGradientScaling(), 0.25);
  EXPECT_EQ(copy->GetRelativeEnergyScaling(), 4.0);
  EXPECT_EQ(copy->GetDomainNumber(), 3u);
  // The original keeps its term B on.
  EXPECT_TRUE(t.dual->GetTermBEnabled());
}

}  // namespace
}  // namespace zorvane
