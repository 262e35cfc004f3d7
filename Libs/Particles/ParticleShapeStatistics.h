#pragma once

#include <itkPoint.h>

#include <Eigen/Core>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvane {

class Project;
class ParticleSystemEvaluation;

//! The statistical shape model of a population of shapes given as corresponding
//! particles: mean shape, principal modes with their eigenvalues and the share of the
//! variance the leading modes explain, PCA scores, the statistics of two groups,
//! the multi-level analysis of multi-domain shapes and a Fisher linear discriminant.
//!
//! A shape is one flat vector x0, y0, z0, x1, ... of its particles (the domains of a
//! shape concatenated in domain order); n is the number of shapes, D the length of a
//! shape vector. Group id 1 is group 1; every other id counts as group 2.
//!
//! Modes are kept in ascending order of their eigenvalues: the k-th largest of n modes
//! (k from 0) is column n - 1 - k. Eigenproblems are solved on the n x n matrix
//! XᵀX / (n - 1) of the centred data X, never on the D x D covariance; the modes are
//! the columns of X·V divided by (their norm + 1e-15). The sign of every mode is the
//! eigensolver's.
//!
//! A value type: copies are deep. Progress and diagnostics go to standard output,
//! the group-id and list messages to standard error. One object is used by one thread
//! at a time.
class ParticleShapeStatistics {
 public:
  using PointList = std::vector<itk::Point<double, 3>>;

  //! Empty: no shapes, zero counts.
  ParticleShapeStatistics() = default;

  //! Reads the world particle files of every subject (one per domain, concatenated in
  //! domain order) and imports them with every subject in group 1, so the group-2
  //! mean is not a number. The particle reader's exceptions pass through.
  explicit ParticleShapeStatistics(std::shared_ptr<Project> project);

  // ---- shapes, groups and principal modes ----------------------------------------

  //! Sets the shapes, groups, means, centred shapes and group matrices. D is the first
  //! shape's length rounded down to a multiple of 3. Without ids the first floor(n / 2)
  //! shapes get id 1, the rest id 2. Returns 0, or 1 after writing "Group ID list does
  //! not match shape list in size." to standard error when a non-empty id list does not
  //! hold n ids (the shape list, ids, counts, n and D are then replaced, the matrices
  //! and means are not). Throws std::invalid_argument, before changing anything, when
  //! there is no shape, the shapes differ in length or a value is not finite or beyond
  //! maxParticleCoordinate (Utils/ParticleCoordinates.h; the message names the shape and
  //! the particle).
  int ImportPoints(std::vector<Eigen::VectorXd> points, std::vector<int> group_ids);

  //! The particle count of each domain, for the multi-level analysis.
  void SetNumberOfParticlesArray(const std::vector<int>& counts);

  //! Builds one shape from every domainsPerShape consecutive point lists (lists beyond
  //! the last whole shape are ignored), prints four progress lines and computes the
  //! modes. Groups are left alone. Throws std::invalid_argument before changing
  //! anything when domainsPerShape < 1, there are fewer lists than domainsPerShape, the
  //! lists used differ in length or hold a coordinate ImportPoints refuses; the errors of
  //! ComputeModes pass through.
  int DoPCA(std::vector<PointList> global_pts, int domainsPerShape);
  //! The same with every column of the particle system as one point list.
  int DoPCA(ParticleSystemEvaluation particleSystem, int domainsPerShape);

  //! Modes, eigenvalues and explained variance of the current centred shapes; replaces
  //! all three. The explained variance is accumulated in single precision. Throws
  //! std::invalid_argument with fewer than two shapes, and before the eigen-solver when
  //! the shapes' products are not finite.
  int ComputeModes();

  //! n - 1 (-1 without shapes).
  int get_num_modes() const;

  //! Score of every shape on every mode: entry (j, i) is shape j's centred vector
  //! projected on the i-th largest mode. With no shapes it only empties the scores.
  //! Throws std::runtime_error when the modes do not belong to the current shapes.
  int PrincipalComponentProjections();

  //! Index of the shape with the smallest summed L1 distance to the other shapes of
  //! `group` (-32: all shapes), the first one on ties; -1 when the group is empty.
  int ComputeMedianShape(int group);

  //! Sum of the absolute differences of shapes a and b. Throws std::out_of_range for
  //! an index that is not a shape.
  double L1Norm(unsigned int a, unsigned int b);

  //! Least-squares line y = intercept + slope * x. Returns -1 and leaves both outputs
  //! alone when the lists differ in length.
  int SimpleLinearRegression(const std::vector<double>& y, const std::vector<double>& x, double& intercept,
                             double& slope) const;

  //! The evaluation curves of the imported shapes (n - 1 entries each).
  Eigen::VectorXd get_compactness(const std::function<void(float)>& progress_callback) const;
  Eigen::VectorXd get_specificity(const std::function<void(float)>& progress_callback) const;
  Eigen::VectorXd get_generalization(const std::function<void(float)>& progress_callback) const;

  //! Copies of the imported shapes of each group, one column per shape in shape order.
  Eigen::MatrixXd get_group1_matrix() const { return m_group1Shapes; }
  Eigen::MatrixXd get_group2_matrix() const { return m_group2Shapes; }

  // ---- point-file lists and score tables -----------------------------------------

  //! Largest point-file list read: a million file names fit many times over.
  static constexpr std::uint64_t maxListFileBytes = std::uint64_t(64) << 20;

  //! Loads the population named by a point-file list: top-level XML elements
  //! "point_files" (names, shape-major), "domains_per_shape" (default 1) and
  //! "group_ids" (default: first half group 1). Extends the file and id lists of a used
  //! object. Returns 1 after "invalid parameter file..." on standard error, changing
  //! nothing, when the list cannot be loaded, names no file or gives fewer than one
  //! domain per shape; returns 1 after the group-id message when the ids do not cover
  //! the shapes. A list that is not a regular file of at most maxListFileBytes, or that
  //! the XML parser could not read whole or safely (Utils/CheckedXmlParse.h), is not
  //! loaded, with the error "Unable to read file: <name> (<reason>)" logged before that
  //! message. Throws std::runtime_error when a particle file cannot be read or holds
  //! another number of particles than the first. Does not compute the modes.
  int ReadPointFiles(const std::string& listFile);

  //! Reads the particle files again into the current shapes and recomputes the means
  //! and centred shapes; the modes stay until ComputeModes runs. Throws
  //! std::runtime_error as ReadPointFiles, and when the object holds no file or group
  //! id for some shape.
  int ReloadPointFiles();

  //! Writes "Group,P0,...,P<n-1>" and per shape its group id and PCA scores. Throws
  //! std::runtime_error "Unable to open <name> for writing" when the file cannot be
  //! created, and before opening it when the scores or ids do not cover the shapes.
  //! The old file stays when the save fails.
  int WriteCSVFile2(const std::string& fileName);

  // ---- multi-level analysis --------------------------------------------------------

  //! Splits every shape into its shape-deviation part (every particle relative to its
  //! domain's centroid) and its relative-pose part (every domain centroid relative to
  //! the centroid of all particles) and centres both over the shapes. Needs
  //! SetNumberOfParticlesArray first; entries beyond the particles of all domains are
  //! ignored. Throws std::invalid_argument, before changing anything, for a missing or
  //! empty domain, a shape too short or a coordinate ImportPoints refuses.
  void ComputeMultiLevelAnalysisStatistics(std::vector<Eigen::VectorXd> points, unsigned int domains);
  //! Modes and eigenvalues of the shape-deviation part. Throws std::invalid_argument
  //! with fewer than two shapes.
  int ComputeShapeDevModesForMca();
  //! Modes and eigenvalues of the relative-pose part. Throws as above.
  int ComputeRelPoseModesForMca();

  // ---- linear discriminant -----------------------------------------------------------

  //! Fisher linear discriminant of the two groups in the space of the K leading PCA
  //! scores: sets the group scores, their means, the direction (of length K) and n zero
  //! discriminant scores, then writes the direction carried onto the shape's points,
  //! negated, to "LinearDiscriminantsVectors.txt" in the current folder. Refusals
  //! change nothing and write nothing: std::runtime_error when the modes do not belong
  //! to the current shapes, the within-group scatter is singular or the group means do
  //! not differ; std::invalid_argument for K outside 1 .. n or a group of fewer than two
  //! shapes. Throws std::runtime_error "Unable to open ... for writing" when the file
  //! cannot be created (the members are then already set).
  int FisherLinearDiscriminant(unsigned int numModes);

  //! Writes "Group,LDA,PV,P0,..." and per shape its group id, discriminant score,
  //! explained variance entry and PCA scores. Throws std::runtime_error before opening
  //! the file when the discriminant, the explained variance or the scores do not cover
  //! the shapes, and "Unable to open <name> for writing" when it cannot be created.
  int WriteCSVFile(const std::string& filename);

  // ---- members ---------------------------------------------------------------------

  uint32_t Group1Count() const { return m_group1Count; }
  uint32_t Group2Count() const { return m_group2Count; }
  //! n, the number of shapes.
  uint32_t SampleSize() const { return m_numSamples; }
  uint32_t DomainsPerShape() const { return m_domainsPerShape; }
  //! D, the length of a shape vector.
  uint32_t NumberOfDimensions() const { return m_shapeLength; }
  const std::vector<int>& GroupIds() const { return m_groupIdList; }
  //! D x n, unit columns, ascending eigenvalues.
  const Eigen::MatrixXd& Eigenvectors() const { return m_modeVectors; }
  //! n eigenvalues, ascending.
  const std::vector<double>& Eigenvalues() const { return m_modeValues; }
  const Eigen::VectorXd& Mean() const { return m_meanShape; }
  const Eigen::VectorXd& Group1Mean() const { return m_group1Mean; }
  const Eigen::VectorXd& Group2Mean() const { return m_group2Mean; }
  //! D x n: shape j minus the mean.
  const Eigen::MatrixXd& CentredShapes() const { return m_centredShapes; }
  //! D x n: shape j.
  const Eigen::MatrixXd& ShapeMatrix() const { return m_shapeColumns; }
  const Eigen::MatrixXd& Group1Scores() const { return m_group1Scores; }
  const Eigen::MatrixXd& Group2Scores() const { return m_group2Scores; }
  const Eigen::VectorXd& Group1ScoreMean() const { return m_group1ScoreMean; }
  const Eigen::VectorXd& Group2ScoreMean() const { return m_group2ScoreMean; }
  const std::vector<double>& DiscriminantScores() const { return m_discriminantScores; }
  //! Entry i: the fraction of the total variance explained by the i + 1 largest modes.
  const std::vector<double>& PercentVarianceByMode() const { return m_explainedVariance; }
  const Eigen::VectorXd& DiscriminantDirection() const { return m_discriminantDirection; }
  //! n x n: row j = shape j, column i = score on the i-th largest mode.
  const Eigen::MatrixXd& PCALoadings() const { return m_pcaScores; }
  //! Group-2 mean minus group-1 mean.
  const Eigen::VectorXd& GroupDifference() const { return m_groupMeanDifference; }
  uint32_t MultiLevelDomains() const { return m_multiLevelDomains; }
  uint32_t MultiLevelShapes() const { return m_multiLevelShapes; }
  const std::vector<int>& DomainParticleCounts() const { return m_domainParticleCounts; }
  //! Between-level (relative pose) modes, 3 x domains rows, ascending eigenvalues.
  const Eigen::MatrixXd& RelativePoseEigenvectors() const { return m_poseModeVectors; }
  //! Within-level (shape deviation) modes, 3 x particles rows, ascending eigenvalues.
  const Eigen::MatrixXd& ShapeDeviationEigenvectors() const { return m_deviationModeVectors; }
  const std::vector<double>& RelativePoseEigenvalues() const { return m_poseModeValues; }
  const std::vector<double>& ShapeDeviationEigenvalues() const { return m_deviationModeValues; }
  const Eigen::MatrixXd& RelativePoseCentred() const { return m_poseCentred; }
  const Eigen::MatrixXd& ShapeDeviationCentred() const { return m_deviationCentred; }
  const Eigen::VectorXd& ShapeDeviationMean() const { return m_deviationMean; }
  const Eigen::VectorXd& RelativePoseMean() const { return m_poseMean; }
  //! Particles x 3n: row j = particle j, columns 3s .. 3s + 2 its position in shape s.
  const Eigen::MatrixXd& ParticleRows() const { return m_particleRows; }
  const std::vector<std::string>& ParticleFiles() const { return m_particleFileList; }
  //! D x n: the imported shapes, input of the evaluation curves.
  const Eigen::MatrixXd& EvaluationShapes() const { return m_evaluationShapes; }
  const std::vector<Eigen::VectorXd>& ImportedShapes() const { return m_importedShapeList; }

 private:
  //! Reads the population's particle files into a D x n matrix (shape j, domain d from
  //! names[j * m_domainsPerShape + d]); every file must hold `particles` particles.
  Eigen::MatrixXd readShapes(const std::vector<std::string>& names, Eigen::Index particles) const;
  //! Means, group means, centred shapes and the group difference from `shapes` and the
  //! current ids and counts.
  void setShapes(Eigen::MatrixXd shapes);
  //! Throws unless the modes and centred shapes are D x n.
  void checkModes() const;

  uint32_t m_group1Count = 0;
  uint32_t m_group2Count = 0;
  uint32_t m_numSamples = 0;
  uint32_t m_domainsPerShape = 0;
  uint32_t m_shapeLength = 0;
  std::vector<int> m_groupIdList;
  Eigen::MatrixXd m_modeVectors;
  std::vector<double> m_modeValues;
  Eigen::VectorXd m_meanShape;
  Eigen::VectorXd m_group1Mean;
  Eigen::VectorXd m_group2Mean;
  Eigen::MatrixXd m_centredShapes;
  Eigen::MatrixXd m_shapeColumns;
  Eigen::MatrixXd m_group1Scores;
  Eigen::MatrixXd m_group2Scores;
  Eigen::VectorXd m_group1ScoreMean;
  Eigen::VectorXd m_group2ScoreMean;
  std::vector<double> m_discriminantScores;
  std::vector<double> m_explainedVariance;
  Eigen::VectorXd m_discriminantDirection;
  Eigen::MatrixXd m_pcaScores;
  Eigen::VectorXd m_groupMeanDifference;
  uint32_t m_multiLevelDomains = 0;
  uint32_t m_multiLevelShapes = 0;
  std::vector<int> m_domainParticleCounts;
  Eigen::MatrixXd m_poseModeVectors;
  Eigen::MatrixXd m_deviationModeVectors;
  std::vector<double> m_poseModeValues;
  std::vector<double> m_deviationModeValues;
  Eigen::MatrixXd m_poseCentred;
  Eigen::MatrixXd m_deviationCentred;
  Eigen::VectorXd m_deviationMean;
  Eigen::VectorXd m_poseMean;
  Eigen::MatrixXd m_particleRows;
  std::vector<std::string> m_particleFileList;
  Eigen::MatrixXd m_evaluationShapes;
  Eigen::MatrixXd m_group1Shapes;
  Eigen::MatrixXd m_group2Shapes;
  std::vector<Eigen::VectorXd> m_importedShapeList;
};

}  // namespace zorvane
