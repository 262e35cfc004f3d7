#pragma once

#include <itkPoint.h>
#include <itkVector.h>
#include <vnl/vnl_matrix.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>
#include <string>
#include <vector>

class vtkPoints;

//! Static helpers for particle text files (one "x y z" point per line), particle id
//! files (one integer per line), centres and bounding boxes of point sets, coordinate
//! conversions, number formatting and angle averaging.
class Utils {
 public:
  using PointType = itk::Point<double, 3u>;
  using PointListType = std::vector<PointType>;

  //! Reads a particle file. number_of_particles < 1 reads every (non-blank) line;
  //! otherwise exactly that many x y z triples, whatever the line breaks. Throws
  //! std::runtime_error when the file cannot be opened or is malformed.
  static void readSparseShape(vtkSmartPointer<vtkPoints>& points, const char* filename,
                              int number_of_particles);
  static void readSparseShape(PointListType& points, const char* filename, int number_of_particles);

  //! Writes one "x y z" line per point; throws std::runtime_error when the file
  //! cannot be written.
  static void writeSparseShape(const char* filename, vtkSmartPointer<vtkPoints> particles);
  static void writeSparseShape(const char* filename, const PointListType& particles);

  //! The one writer of text particle files: `count` points from `xyz` (x0 y0 z0 x1 ...),
  //! one "x y z" line each, every value as the default stream format writes it (%g,
  //! 6 significant digits), saved through AtomicSave. Throws std::runtime_error with
  //! the text `failure` when the file cannot be written (the old file stays).
  static void writeParticleText(const std::string& filename, const double* xyz, size_t count,
                                const std::string& failure);

  static std::vector<int> readParticleIds(const char* filename);
  static void writeParticleIds(const char* filename, const std::vector<int>& ids);

  static void computeCenterOfMassForShape(const PointListType& points, PointType& center);
  static void computeCenterOfMassForShapeEnsemble(const std::vector<PointListType>& points_list,
                                                  PointType& center);
  static void getBoundingBoxForShape(const PointListType& points, double& min_x, double& min_y,
                                     double& min_z, double& max_x, double& max_y, double& max_z);
  static void getBoundingBoxForShapeEnsemble(const std::vector<PointListType>& points_list,
                                             double& min_x, double& min_y, double& min_z,
                                             double& max_x, double& max_y, double& max_z);
  static void updateMin(double value, double& current);
  static void updateMax(double value, double& current);

  //! (r, theta, phi) -> (x, y, z) and back; phi lies in [0, 2 pi].
  static void spherical2cartesian(const double* in, double* out);
  static void cartesian2spherical(const double* in, double* out);

  //! The first number_of_particles points mapped to origin + spacing * p (physical)
  //! or (p - origin) / spacing (image), in a new point list.
  static vtkSmartPointer<vtkPoints> convertToPhysicalCoordinates(vtkSmartPointer<vtkPoints> particles,
                                                                 int number_of_particles,
                                                                 const itk::Vector<double, 3u>& spacing,
                                                                 const PointType& origin);
  static vtkSmartPointer<vtkPoints> convertToImageCoordinates(vtkSmartPointer<vtkPoints> particles,
                                                              int number_of_particles,
                                                              const itk::Vector<double, 3u>& spacing,
                                                              const PointType& origin);

  static std::string num2str(float value);
  static std::string num2str(int value);
  //! n right-aligned in a field of number_of_digits characters filled with '0'.
  static std::string int2str(int n, int number_of_digits);
  static std::vector<double> linspace(double a, double b, size_t N);

  //! out = lhs * rhs, resizing out when needed.
  template <typename T>
  static void multiply_into(Eigen::MatrixXd& out, const vnl_matrix<T>& lhs, const vnl_matrix<T>& rhs) {
    using RowMajor = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Index rows = lhs.rows();
    const Eigen::Index cols = rhs.cols();
    if (out.rows() != rows || out.cols() != cols) {
      out.resize(rows, cols);
    }
    // vnl stores its matrices row by row.
    Eigen::Map<const RowMajor> l(lhs.data_block(), lhs.rows(), lhs.cols());
    Eigen::Map<const RowMajor> r(rhs.data_block(), rhs.rows(), rhs.cols());
    out.noalias() = (l * r).template cast<double>();
  }

  //! A random permutation of 0 .. n-1 drawn with rand().
  static std::vector<int> randperm(int n);

  //! Angle helpers (radians).
  static double mod2pi_pos(double x);
  static double mod2pi(double x);
  static double mod2pi(double reference, double angle);
  static double computeMSE(const std::vector<double>& angles, double mean);
  static double averageThetaBruteForce(const std::vector<double>& angles, double dtheta);
  static double averageThetaChord(const std::vector<double>& angles);
  //! Arc-length mean of the angles; -1 for an empty list.
  static double averageThetaArc(const std::vector<double>& angles);
};
