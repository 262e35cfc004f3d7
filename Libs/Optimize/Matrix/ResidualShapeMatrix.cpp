/*
 * Keeps particle coordinates as residuals from a fitted mean, following the particle events and
 * refitting between iterations. A set event subtracts the current mean entry or, when deferred,
 * leaves a note: m_Notes holds the pending writes and m_NoteOf finds a particle's note. A note
 * must become a residual against the mean that was in force when it was taken, so the methods that
 * resize, replace or reset the matrices flush the notes first. Subclasses supply the fit and the
 * mean update.
 */
#include "Optimize/Matrix/ResidualShapeMatrix.h"

#include "Optimize/Matrix/AttributeRows.h"
#include "Optimize/Matrix/RegressionRows.h"
#include "Optimize/ParticleEvents.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

ResidualShapeMatrix::ResidualShapeMatrix() = default;

ResidualShapeMatrix::~ResidualShapeMatrix() = default;

void ResidualShapeMatrix::DomainAddEventCallback(itk::Object*, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticleDomainAddEvent&>(e);
  const auto d = static_cast<size_t>(event.GetDomainIndex());
  // Both lists grow together, because the set callback checks only m_Notes.size() before it
  // indexes m_NoteOf.
  if (m_Notes.size() <= d) {
    m_Notes.resize(d + 1);
    m_NoteOf.resize(d + 1);
  }
  // Only the first domain of a shape opens a column: with 2 domains per shape, domains 0, 2 and 4
  // do, while 1, 3 and 5 do not.
  if (event.GetDomainIndex() % GetDomainsPerShape() == 0) {
    ResizeMatrix(static_cast<int>(rows()), static_cast<int>(cols()) + 1);
    ResizeMeanMatrix(static_cast<int>(rows()), static_cast<int>(cols()));
    regression_rows::GrowTo(m_Expl, cols());
  }
}

void ResidualShapeMatrix::PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = dynamic_cast<const ParticlePositionAddEvent&>(e);
  auto& system = dynamic_cast<ParticleSystem&>(*caller);
  // A note still pending for this particle, flushed after the raw write below, would overwrite the
  // coordinate just added.
  WriteNotedResiduals();
  const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
  const uint64_t k = static_cast<uint64_t>(event.GetPositionIndex());
  const ParticleSystem::PointType p = system.GetTransformedPosition(k, d);
  const unsigned int dps = static_cast<unsigned int>(GetDomainsPerShape());
  // With 10 particles in the domain and 2 domains per shape, 3 * 10 * 2 = 60 rows are needed. Rows
  // only grow here.
  const uint64_t needed = 3 * system.GetNumberOfParticles(d) * dps;
  if (rows() < needed) {
    ResizeParameters(static_cast<int>(needed));
    ResizeMatrix(static_cast<int>(needed), static_cast<int>(cols()));
    ResizeMeanMatrix(static_cast<int>(needed), static_cast<int>(cols()));
  }
  regression_rows::WriteRaw(*this, p, regression_rows::SlotOf(system, d, dps, k));
}

void ResidualShapeMatrix::PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) {
  const auto& event = exactOrDynamicCast<const ParticlePositionSetEvent>(e);
  auto& system = exactOrDynamicCast<ParticleSystem>(*caller);
  const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
  const uint64_t k = static_cast<uint64_t>(event.GetPositionIndex());
  const ParticleSystem::PointType p = system.GetTransformedPosition(k, d);
  const regression_rows::Slot slot =
      regression_rows::SlotOf(system, d, static_cast<unsigned int>(GetDomainsPerShape()), k);
  // A domain the matrix did not see added has no list of its own: written at once.
  if (!m_Deferred || d >= m_Notes.size()) {
    regression_rows::WriteResidual(*this, m_MeanMatrix, p, slot);
    return;
  }
  // Only the inner lists of domain d may change from here on; resizing an outer vector would pull
  // it away from tasks moving other domains.
  std::vector<int64_t>& noteOf = m_NoteOf[d];
  if (noteOf.size() <= k) {
    noteOf.resize(k + 1, -1);
  }
  int64_t& at = noteOf[k];
  // A particle moved three times before a flush keeps one note, holding the third position, so a
  // list is never longer than the number of distinct particles moved.
  if (at < 0) {
    at = static_cast<int64_t>(m_Notes[d].size());
    m_Notes[d].emplace_back();
  }
  // Field by field into place: a note built aside and copied in is read back in wider
  // pieces than it was written, which stalls on every move.
  Note& note = m_Notes[d][static_cast<size_t>(at)];
  note.particle = k;
  note.row = slot.row;
  note.column = slot.column;
  note.world[0] = p[0];
  note.world[1] = p[1];
  note.world[2] = p[2];
}

void ResidualShapeMatrix::WriteNotedResiduals() {
  for (size_t d = 0; d < m_Notes.size(); ++d) {
    for (const Note& note : m_Notes[d]) {
      ParticleSystem::PointType p;
      p[0] = note.world[0];
      p[1] = note.world[1];
      p[2] = note.world[2];
      // The mean is subtracted now, not when the note was taken, which gives the same residual
      // only while m_MeanMatrix has not changed in between.
      regression_rows::WriteResidual(*this, m_MeanMatrix, p, {note.row, note.column});
      // Without this reset the particle's next move would index a note that the clear below has
      // removed.
      m_NoteOf[d][note.particle] = -1;
    }
    m_Notes[d].clear();
  }
}

void ResidualShapeMatrix::SetDeferredWrites(bool on) {
  if (!on) {
    // Later moves are written at once, so a note left over from before could overwrite a newer
    // residual when flushed.
    WriteNotedResiduals();
  }
  m_Deferred = on;
}

void ResidualShapeMatrix::BeforeIteration() {
  ++m_UpdateCounter;
  if (m_UpdateCounter >= m_RegressionInterval) {
    m_UpdateCounter = 0;
    // The fit needs the old mean to recover world coordinates, so it must come before the mean is
    // rebuilt. No notes are flushed here: implementations of both calls have to start with
    // WriteNotedResiduals().
    EstimateParameters();
    UpdateMeanMatrix();
  }
}

void ResidualShapeMatrix::ResizeMatrix(int rowCount, int colCount) {
  WriteNotedResiduals();
  Superclass::ResizeMatrix(rowCount, colCount);
}

void ResidualShapeMatrix::SetMatrix(const vnl_matrix<double>& m) {
  // Flushed first so that the incoming matrix wins; a later flush would overwrite some of its
  // entries.
  WriteNotedResiduals();
  Superclass::SetMatrix(m);
}

void ResidualShapeMatrix::ResizeMeanMatrix(int rowCount, int colCount) {
  WriteNotedResiduals();
  attribute_rows::ResizeKeeping(m_MeanMatrix, static_cast<unsigned int>(rowCount), static_cast<unsigned int>(colCount));
}

void ResidualShapeMatrix::Initialize() {
  // Pending moves still get the old mean subtracted, as an immediate write would have done; after
  // the fill they would be written raw.
  WriteNotedResiduals();
  m_Intercept.fill(0.0);
  m_Slope.fill(0.0);
  m_MeanMatrix.fill(0.0);
}

void ResidualShapeMatrix::ResizeParameters(int n) {
  regression_rows::ResizeKeeping(m_Intercept, static_cast<unsigned int>(n));
  regression_rows::ResizeKeeping(m_Slope, static_cast<unsigned int>(n));
}

void ResidualShapeMatrix::SetExplanatory(const std::vector<double>& values) {
  regression_rows::SetExplanatory(m_Expl, values);
}

}  // namespace zorvane
