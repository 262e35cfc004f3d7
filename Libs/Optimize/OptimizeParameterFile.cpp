/*
 * Reads an XML parameter file and hands its values to an Optimize object through that object's
 * setters. load_parameter_file parses the text once and then runs its steps in a fixed order,
 * because later steps ask the optimizer for values that earlier ones set, such as the domain
 * count, the domain type and the fixed domains. The image, mesh and contour readers share one
 * loop, read_inputs, and differ in how a file is read, checked and added. A failure either prints
 * a message and returns false or leaves as an exception. Setters called before the failure are not
 * undone, so the optimizer is then partly configured.
 */
#include "Optimize/OptimizeParameterFile.h"

#include <itkImage.h>
#include <tinyxml.h>
#include <vnl/vnl_vector_fixed.h>
#include <vtkPlane.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "Image/CheckedImageReader.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Optimize/ImageBatch.h"
#include "Optimize/Optimize.h"
#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Optimize/OptimizeInputChecks.h"
#include "Utils/CheckedNumbers.h"
#include "Utils/CheckedXmlParse.h"
#include "Durable/RegularFile.h"
#include "Utils/StringUtils.h"
#include "Utils/UniqueNames.h"
#include "Utils/XmlNesting.h"

namespace zorvane {

namespace {

using PlanePoint = vnl_vector_fixed<double, 3>;

//! The first top-level element of that name, or null.
TiXmlElement* find(TiXmlHandle* doc_handle, const std::string& name) {
  // When a name occurs twice at the top level, the first element counts and later ones are
  // ignored.
  return doc_handle->FirstChild(name.c_str()).ToElement();
}

//! An element's text; an element written without text reads as the empty text.
std::string text_of(const TiXmlElement* element) {
  const char* text = element->GetText();
  return text ? std::string(text) : std::string();
}

// Every number goes through the checked readers: a value its type cannot hold, or one
// that would overflow the run's own arithmetic, is refused before it is converted.
constexpr int int_max = std::numeric_limits<int>::max();
constexpr int int_min = std::numeric_limits<int>::min();

// The element's tag name is passed along as the label of the value, and both bounds default to the
// full int range, so a caller names bounds only where a smaller range matters.
int int_of(const TiXmlElement* element, int lowest = int_min, int highest = int_max) {
  return checkedInt(element->Value(), text_of(element), lowest, highest);
}
double real_of(const TiXmlElement* element) { return checkedReal(element->Value(), text_of(element)); }
// Flags are written as integers: 0 is false and other values, 2 or -1 included, are true.
bool flag_of(const TiXmlElement* element) { return int_of(element) != 0; }

//! Each word read as an int of the element's name.
std::vector<int> int_words_of(const TiXmlElement* element, int lowest = int_min, int highest = int_max);

// Splits on whitespace only, with no quoting, so a path that contains a space comes back as two
// words. An element without text gives an empty list.
std::vector<std::string> words_of(const TiXmlElement* element) {
  std::istringstream stream(text_of(element));
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) {
    words.push_back(word);
  }
  return words;
}

std::vector<int> int_words_of(const TiXmlElement* element, int lowest, int highest) {
  std::vector<int> values;
  for (const auto& word : words_of(element)) {
    values.push_back(checkedInt(element->Value(), word, lowest, highest));
  }
  return values;
}

// Reading ends at the first word that does not parse as T, so "1 2 x 4" gives {1, 2}. Callers that
// need a certain count compare the size of the result afterwards.
template <typename T>
std::vector<T> numbers_of(const TiXmlElement* element) {
  std::istringstream stream(text_of(element));
  // The classic locale keeps "0.5" readable whatever global locale the host application has set;
  // one with a decimal comma would stop at the point.
  stream.imbue(std::locale::classic());
  std::vector<T> values;
  T value;
  while (stream >> value) {
    values.push_back(value);
  }
  return values;
}

void line_to_error(const std::string& text) { std::cerr << text << std::endl; }

//! A plane point of domain d in the optimizer's frame: mapped by the domain's transform
//! and prefix transform when both transform files are named and the run already holds
//! that domain; as read otherwise.
PlanePoint map_plane_point(Optimize* optimize, int d, const PlanePoint& p) { return optimize->TransformPoint(d, p); }

// Needs offset + 2 to be a valid index. Nothing is checked here, so callers compare the length of
// the list with the number of planes first.
PlanePoint point_at(const std::vector<double>& values, size_t offset) {
  return PlanePoint(values[offset], values[offset + 1], values[offset + 2]);
}

}  // namespace

// Returns false after printing a message for an unreadable file, a missing particle count or a
// list of the wrong length. Other refusals, such as a processing_mode below -2 or an image without
// a zero level set, are thrown and not caught here.
bool OptimizeParameterFile::load_parameter_file(std::string filename, Optimize* optimize) {
  // A named pipe would block the read and a device such as /dev/zero would never end.
  std::string text;
  try {
    text = readRegularFile(filename, max_file_size);
  } catch (const RegularFileError& e) {
    // A file that cannot be opened gets the same message as malformed XML; other read errors name
    // the file and the detail.
    if (e.reason() == RegularFileError::Reason::CannotOpen) {
      std::cerr << "Could not parse XML\n";
    } else {
      std::cerr << "Unable to read file: " << filename << " (" << e.detail() << ")\n";
    }
    return false;
  }
  // The name given to the constructor only labels the document. Nothing is loaded from disk here,
  // since the text has already been read under the size limit.
  TiXmlDocument doc(filename.c_str());
  const XmlParseResult parsed = parseCheckedXml(text, doc);
  switch (parsed.refusal) {
    case XmlRefusal::None:
      break;
    case XmlRefusal::TooDeep:
      std::cerr << "The parameter file nests elements deeper than " << maxXmlNesting << " levels\n";
      return false;
    case XmlRefusal::NotWellFormed:
      std::cerr << "Could not parse XML\n";
      return false;
    // These three refusals share one message because the parse result carries its own reason text.
    case XmlRefusal::TooManyAttributes:
    case XmlRefusal::ZeroCharacter:
    case XmlRefusal::ReadInPart:
      std::cerr << "Unable to read file: " << filename << " (" << parsed.reason << ")\n";
      return false;
  }
  TiXmlHandle doc_handle(&doc);

  // Kept in a member as well as in the optimizer, because the input readers consult it when
  // deciding whether to print progress.
  verbosity_level_ = 5;
  if (auto* element = find(&doc_handle, "verbosity")) {
    verbosity_level_ = int_of(element);
  }
  optimize->SetVerbosity(verbosity_level_);

  // Has to reach the optimizer before set_io_parameters, read_cutting_planes and
  // read_mesh_attributes, which ask it for the domain count.
  int domains_per_shape = 1;
  if (auto* element = find(&doc_handle, "domains_per_shape")) {
    domains_per_shape = int_of(element);
  }
  optimize->SetDomainsPerShape(domains_per_shape);

  // A missing element and a text other than "mesh" or "contour" both leave the type at Image; an
  // unknown word is not reported.
  DomainType domain_type = DomainType::Image;
  if (auto* element = find(&doc_handle, "domain_type")) {
    const std::string text = text_of(element);
    if (text == "mesh") {
      domain_type = DomainType::Mesh;
    } else if (text == "contour") {
      domain_type = DomainType::Contour;
    }
  }
  optimize->SetDomainType(domain_type);

  if (optimize->GetDomainType() == DomainType::Mesh) {
    set_visualizer_parameters(&doc_handle, optimize);
  }

  auto* particles_element = find(&doc_handle, "number_of_particles");
  if (!particles_element) {
    line_to_error("Number of particles not specified");
    return false;
  }
  // One count per domain, in domain order: with domains_per_shape 2, "128 64" is accepted and
  // "128" alone is refused.
  const std::vector<int> number_of_particles = int_words_of(particles_element);
  // Fewer than one domain per shape is as inconsistent as a count list of the wrong
  // length; the cutting-plane step would divide by it.
  if (domains_per_shape < 1 || static_cast<int>(number_of_particles.size()) != domains_per_shape) {
    line_to_error("Inconsistency in parameters... m_domains_per_shape != m_number_of_particles.size()");
    return false;
  }
  optimize->SetNumberOfParticles(number_of_particles);

  // Comes before the constraints for two reasons: it sets distribution_plane_id, which chooses the
  // kind of cutting plane, and the transform file names, which decide whether plane points are
  // mapped.
  if (!set_io_parameters(&doc_handle, optimize)) {
    return false;
  }
  set_optimization_parameters(&doc_handle, optimize);
  set_debug_parameters(&doc_handle, optimize);
  // Follows set_optimization_parameters because it looks at the time points per subject to decide
  // on mixed effects.
  read_explanatory_variables(&doc_handle, optimize);
  read_flag_particles(&doc_handle, optimize);

  // Comes before the inputs, since read_mesh_inputs asks the optimizer for its cutting planes
  // once, ahead of the first mesh.
  if (!read_constraints(&doc_handle, optimize)) {
    return false;
  }

  // The fixed domains must be known before the inputs are read, because read_inputs adds a
  // placeholder for them instead of opening their files.
  read_flag_domains(&doc_handle, optimize);

  bool inputs_read = false;
  switch (optimize->GetDomainType()) {
    case DomainType::Mesh:
      inputs_read = read_mesh_inputs(&doc_handle, optimize);
      break;
    case DomainType::Contour:
      inputs_read = read_contour_inputs(&doc_handle, optimize);
      break;
    default:
      inputs_read = read_image_inputs(&doc_handle, optimize);
      break;
  }
  if (!inputs_read) {
    return false;
  }
  if (!read_mesh_attributes(&doc_handle, optimize)) {
    return false;
  }

  // Runs after the inputs have been added, as the number of point files is compared with the
  // optimizer's shape count.
  return read_point_files(&doc_handle, optimize);
}

// Without visualizer_enable the other visualizer elements are not looked at. When it is present,
// even as 0, the wireframe and screenshot settings are still applied.
bool OptimizeParameterFile::set_visualizer_parameters(TiXmlHandle* doc_handle, Optimize* optimize) {
  auto* enable = find(doc_handle, "visualizer_enable");
  if (!enable) {
    return true;
  }
  optimize->SetShowVisualizer(flag_of(enable));
  if (auto* element = find(doc_handle, "visualizer_wireframe")) {
    optimize->GetVisualizer()->SetWireFrame(flag_of(element));
  }
  if (auto* element = find(doc_handle, "visualizer_screenshot_directory")) {
    std::cout << "WARNING Saving screenshots will increase run time even more!\n";
    optimize->GetVisualizer()->SetSaveScreenshots(true, text_of(element));
  }
  return true;
}

bool OptimizeParameterFile::set_io_parameters(TiXmlHandle* doc_handle, Optimize* optimize) {
  // The fallback stands in for a missing element only. An element that is present but empty gives
  // the empty text, so an empty output_transform_file does not become "transform".
  auto text_or = [&](const char* name, const std::string& fallback) {
    auto* element = find(doc_handle, name);
    return element ? text_of(element) : fallback;
  };
  optimize->SetTransformFile(text_or("transform_file", ""));
  optimize->SetPrefixTransformFile(text_or("prefix_transform_file", ""));
  optimize->SetOutputDir(text_or("output_dir", ""));
  optimize->SetOutputTransformFile(text_or("output_transform_file", "transform"));
  {
    auto* element = find(doc_handle, "write_transform_files");
    optimize->SetOutputIndividualTransformFiles(element ? flag_of(element) : false);
  }
  optimize->SetPythonFile(text_or("python_filename", ""));

  // The cast cannot wrap, because load_parameter_file has already refused a domain count below 1.
  const size_t domains = static_cast<size_t>(optimize->GetDomainsPerShape());
  auto flags_of = [](const TiXmlElement* element) {
    std::vector<bool> flags;
    for (int value : int_words_of(element)) {
      flags.push_back(value != 0);
    }
    return flags;
  };

  // Both lists stay empty when mesh_based_attributes is missing or 0, or when their own element is
  // missing. Empty means "not given" and read_mesh_attributes relies on that; a list that is given
  // must hold one flag per domain.
  std::vector<bool> use_xyz;
  std::vector<bool> use_normals;
  auto* mesh_based = find(doc_handle, "mesh_based_attributes");
  if (mesh_based && flag_of(mesh_based)) {
    if (auto* element = find(doc_handle, "use_xyz")) {
      use_xyz = flags_of(element);
      if (use_xyz.size() != domains) {
        line_to_error("Inconsistency in parameters... m_domains_per_shape != m_use_xyz.size()");
        return false;
      }
    }
    if (auto* element = find(doc_handle, "use_normals")) {
      use_normals = flags_of(element);
      if (use_normals.size() != domains) {
        line_to_error("Inconsistency in parameters... m_domains_per_shape != m_use_normals.size()");
        return false;
      }
    }
    optimize->SetUseMeshBasedAttributes(true);
  } else {
    optimize->SetUseMeshBasedAttributes(false);
  }
  optimize->SetUseXYZ(use_xyz);
  optimize->SetUseNormals(use_normals);

  // Either empty or exactly one count per domain, which lets read_mesh_attributes index it by
  // domain without a further check.
  std::vector<int> attributes_per_domain;
  if (auto* element = find(doc_handle, "attributes_per_domain")) {
    // A negative count would wrap around when the attribute values are counted.
    attributes_per_domain = int_words_of(element, 0, int_max);
    if (attributes_per_domain.size() != domains) {
      line_to_error("Inconsistency in parameters... m_domains_per_shape != m_attributes_per_domain.size()");
      return false;
    }
  }
  optimize->SetAttributesPerDomain(attributes_per_domain);

  {
    // The default of -1 makes read_constraints take the planes listed per input; 0 or above
    // selects the single reference plane.
    auto* element = find(doc_handle, "distribution_plane_id");
    optimize->SetDistributionDomainID(element ? int_of(element) : -1);
  }
  optimize->SetOutputCuttingPlaneFile(text_or("output_cutting_plane_file", ""));
  return true;
}

bool OptimizeParameterFile::set_optimization_parameters(TiXmlHandle* doc_handle, Optimize* optimize) {
  // Calls apply only when the element exists, so a missing element leaves the optimizer's current
  // value untouched instead of writing a default from here.
  auto with = [&](const char* name, auto apply) {
    if (auto* element = find(doc_handle, name)) {
      apply(element);
    }
  };
  with("processing_mode", [&](TiXmlElement* e) {
    // Below -2 no step runs at all: the run would end at once, write nothing and pass.
    const int mode = int_of(e);
    if (mode < -2) {
      throw std::invalid_argument("Invalid processing_mode: " + std::to_string(mode) +
                                  " (-2 or above is needed, below no step runs)");
    }
    optimize->SetProcessingMode(mode);
  });
  with("adaptivity_mode", [&](TiXmlElement* e) { optimize->SetAdaptivityMode(int_of(e)); });
  with("adaptivity_strength", [&](TiXmlElement* e) { optimize->SetAdaptivityStrength(real_of(e)); });
  with("timepts_per_subject", [&](TiXmlElement* e) { optimize->SetTimePtsPerSubject(int_of(e)); });
  // Iteration counts are not negative: the run subtracts them and hands them to the
  // optimizer as unsigned counts.
  with("optimization_iterations",
       [&](TiXmlElement* e) { optimize->SetOptimizationIterations(int_of(e, 0, int_max)); });
  with("optimization_iterations_completed",
       [&](TiXmlElement* e) { optimize->SetOptimizationIterationsCompleted(int_of(e, 0, int_max)); });
  with("iterations_per_split", [&](TiXmlElement* e) { optimize->SetIterationsPerSplit(int_of(e, 0, int_max)); });
  with("use_shape_statistics_in_init", [&](TiXmlElement* e) { optimize->SetUseShapeStatisticsInInit(flag_of(e)); });
  with("procrustes_interval", [&](TiXmlElement* e) { optimize->SetProcrustesInterval(int_of(e)); });
  with("procrustes_scaling", [&](TiXmlElement* e) { optimize->SetProcrustesScaling(flag_of(e)); });
  with("procrustes_rotation_translation",
       [&](TiXmlElement* e) { optimize->SetProcrustesRotationTranslation(flag_of(e)); });
  with("relative_weighting", [&](TiXmlElement* e) { optimize->SetRelativeWeighting(real_of(e)); });
  with("initial_relative_weighting", [&](TiXmlElement* e) { optimize->SetInitialRelativeWeighting(real_of(e)); });
  with("starting_regularization", [&](TiXmlElement* e) { optimize->SetStartingRegularization(real_of(e)); });
  with("ending_regularization", [&](TiXmlElement* e) { optimize->SetEndingRegularization(real_of(e)); });
  with("recompute_regularization_interval",
       [&](TiXmlElement* e) { optimize->SetRecomputeRegularizationInterval(int_of(e)); });
  with("save_init_splits", [&](TiXmlElement* e) { optimize->SetSaveInitSplits(flag_of(e)); });
  with("checkpointing_interval", [&](TiXmlElement* e) { optimize->SetCheckpointingInterval(int_of(e)); });
  with("keep_checkpoints", [&](TiXmlElement* e) { optimize->SetKeepCheckpoints(int_of(e)); });
  with("narrow_band", [&](TiXmlElement* e) { optimize->SetNarrowBand(real_of(e)); });
  with("use_shape_statistics_after", [&](TiXmlElement* e) {
    optimize->SetUseShapeStatisticsAfter(checkedTruncatedInt(e->Value(), text_of(e)));
  });
  with("geodesics_enabled", [&](TiXmlElement* e) { optimize->SetGeodesicsEnabled(flag_of(e)); });
  // The lower bound of 0 matters for the cast: -1 turned into size_t would become the largest
  // possible multiplier.
  with("geodesics_cache_size_multiplier", [&](TiXmlElement* e) {
    optimize->SetGeodesicsCacheSizeMultiplier(
        static_cast<size_t>(checkedLong(e->Value(), text_of(e), 0, std::numeric_limits<long long>::max())));
  });
  with("mesh_ffc_mode", [&](TiXmlElement* e) { optimize->SetMeshFFCMode(flag_of(e)); });
  with("shared_boundary_enabled", [&](TiXmlElement* e) { optimize->SetSharedBoundaryEnabled(flag_of(e)); });
  with("shared_boundary_weight", [&](TiXmlElement* e) { optimize->SetSharedBoundaryWeight(real_of(e)); });
  return true;
}

bool OptimizeParameterFile::set_debug_parameters(TiXmlHandle* doc_handle, Optimize* optimize) {
  // The file gives degrees and the optimizer receives radians: 90 becomes 90 * pi / 180, about
  // 1.5708.
  if (auto* element = find(doc_handle, "normal_angle")) {
    optimize->SetNormalAngle(real_of(element) * 3.141592653589793 / 180.0);
  }
  if (auto* element = find(doc_handle, "report_bad_particles")) {
    optimize->SetPerformGoodBad(flag_of(element));
  }
  if (auto* element = find(doc_handle, "log_energy")) {
    optimize->SetLogEnergy(flag_of(element));
  }
  return true;
}

bool OptimizeParameterFile::read_explanatory_variables(TiXmlHandle* doc_handle, Optimize* optimize) {
  auto* element = find(doc_handle, "explanatory_variable");
  if (!element) {
    return true;
  }
  // The presence of the element is what turns regression on, whatever the number of values read.
  // Mixed effects are added when there is more than one time point per subject.
  optimize->SetExplanatoryVariables(numbers_of<double>(element));
  optimize->SetUseRegression(true);
  if (optimize->GetTimePtsPerSubject() > 1) {
    optimize->SetUseMixedEffects(true);
  }
  return true;
}

bool OptimizeParameterFile::read_flag_particles(TiXmlHandle* doc_handle, Optimize* optimize) {
  // A missing element hands over an empty list, so the setter is called either way.
  optimize->SetParticleFlags(read_int_list(doc_handle, "fixed_landmarks"));
  return true;
}

bool OptimizeParameterFile::read_flag_domains(TiXmlHandle* doc_handle, Optimize* optimize) {
  optimize->SetFixedDomains(read_int_list(doc_handle, "fixed_domains"));
  return true;
}

bool OptimizeParameterFile::read_constraints(TiXmlHandle* doc_handle, Optimize* optimize) {
  // The two kinds of plane exclude each other: with a distribution domain of 0 or above,
  // num_planes_per_input and cutting_planes are not read.
  if (optimize->GetDistributionDomainID() < 0) {
    return read_cutting_planes(doc_handle, optimize);
  }
  return read_distribution_cutting_plane(doc_handle, optimize);
}

bool OptimizeParameterFile::read_distribution_cutting_plane(TiXmlHandle* doc_handle, Optimize* optimize) {
  auto* element = find(doc_handle, "distribution_cutting_plane");
  if (!element) {
    return true;
  }
  // A plane is nine numbers, three points of x, y and z: "0 0 0 1 0 0 0 1 0" gives (0,0,0),
  // (1,0,0) and (0,1,0). Fewer than nine fail the load, and numbers after the ninth are ignored.
  const auto values = numbers_of<double>(element);
  if (values.size() < 9) {
    line_to_error("ERROR: Incomplete cutting plane data for reference shape! No cutting planes will be loaded!!");
    return false;
  }
  optimize->SetUseCuttingPlanes(true);
  // The reference plane goes to every input the file lists; the inputs themselves are
  // added only later in the load.
  const int inputs = get_num_inputs(doc_handle);
  // The same three points are mapped anew for each input, because the transform may differ from
  // domain to domain.
  for (int s = 0; s < inputs; s++) {
    optimize->SetCuttingPlane(static_cast<unsigned int>(s), map_plane_point(optimize, s, point_at(values, 0)),
                              map_plane_point(optimize, s, point_at(values, 3)),
                              map_plane_point(optimize, s, point_at(values, 6)));
  }
  return true;
}

// A wrong number of inputs, plane counts or coordinates is thrown as std::invalid_argument, unlike
// the distribution variant, which returns false.
bool OptimizeParameterFile::read_cutting_planes(TiXmlHandle* doc_handle, Optimize* optimize) {
  if (!find(doc_handle, "inputs")) {
    std::cerr << "No input domains have been specified\n";
  }
  // Without an inputs element the count is 0, which passes the multiple check; the load then fails
  // later, when read_inputs finds no names. The modulo relies on the domain count being at least
  // 1.
  const int inputs = get_num_inputs(doc_handle);
  if (inputs % optimize->GetDomainsPerShape() != 0) {
    throw std::invalid_argument("Error, number of inputs must be a multiple of domains_per_shape");
  }

  // counts[l] is the number of planes for input l, and total is their sum. Counts of "1 2" for two
  // inputs give a total of 3, so cutting_planes must then hold at least 27 numbers.
  std::vector<int> counts;
  size_t total = 0;
  if (auto* element = find(doc_handle, "num_planes_per_input")) {
    for (double value : numbers_of<double>(element)) {
      // A negative count would lower the total and let the plane loop run past the list.
      counts.push_back(std::max(0, checkedTruncation(element->Value(), value)));
    }
    if (static_cast<int>(counts.size()) != inputs) {
      const std::string message =
          "ERROR: Incomplete cutting plane data! Number of cutting planes for every input shape is required!!";
      line_to_error(message);
      throw std::invalid_argument(message);
    }
    for (int count : counts) {
      total += static_cast<size_t>(count);
    }
  }

  if (auto* element = find(doc_handle, "cutting_planes")) {
    const auto values = numbers_of<double>(element);
    if (values.size() < 9 * total) {
      const std::string message = "ERROR: Incomplete cutting plane data! No cutting planes will be loaded!!";
      line_to_error(message);
      throw std::invalid_argument(message);
    }
    optimize->SetUseCuttingPlanes(true);
    // The offset runs on across inputs instead of restarting. With counts "1 2", input 0 takes
    // numbers 0 to 8 and input 1 takes 9 to 17 and 18 to 26.
    size_t offset = 0;
    // The second condition covers a file with cutting_planes but no num_planes_per_input: counts
    // is then empty and the loop ends at once.
    for (int l = 0; l < inputs && static_cast<size_t>(l) < counts.size(); l++) {
      for (int plane = 0; plane < counts[l]; plane++, offset += 9) {
        optimize->SetCuttingPlane(static_cast<unsigned int>(l), map_plane_point(optimize, l, point_at(values, offset)),
                                 map_plane_point(optimize, l, point_at(values, offset + 3)),
                                 map_plane_point(optimize, l, point_at(values, offset + 6)));
      }
    }
  }
  return true;
}

namespace {

//! The frame every input reader shares: placeholders for fixed domains, the progress
//! line, then the per-type read; SetFilenames with every name once all are added.
template <typename ReadOne>
bool read_inputs(TiXmlHandle* doc_handle, Optimize* optimize, int verbosity, const char* missing_message,
                 ReadOne read_one, std::function<void()> add_placeholder,
                 const std::function<void()>& finish_adding = [] {}) {
  auto* element = find(doc_handle, "inputs");
  if (!element) {
    std::cerr << missing_message;
    return false;
  }
  // An inputs element that holds no words is treated like a missing one, with the same message.
  const auto names = words_of(element);
  if (names.empty()) {
    std::cerr << missing_message;
    return false;
  }
  // Fixed domains are given as zero-based positions in the inputs list, so "0 2" skips the first
  // and third file.
  const auto fixed = optimize->GetDomainFlags();
  for (size_t k = 0; k < names.size(); k++) {
    if (std::find(fixed.begin(), fixed.end(), static_cast<int>(k)) != fixed.end()) {
      // The placeholder keeps positions aligned: the input at position k stays domain k, which the
      // planes and constraints are indexed by.
      add_placeholder();
      continue;
    }
    if (verbosity > 1) {
      std::cout << "Reading inputfile: " << names[k] << "...\n" << std::flush;
    }
    // The first input that cannot be read ends the load. Inputs added before it stay in the
    // optimizer, and the file names are not set.
    if (!read_one(k, names[k])) {
      return false;
    }
  }
  // Runs before the names are handed over, so that a reader that collects its inputs, as the image
  // reader does, has passed on the last of them. The names cover fixed domains too.
  finish_adding();
  // Inputs that share a base name (a/knee.vtk, b/knee.vtk) write files of their own.
  optimize->SetFilenames(uniqueNames(StringUtils::getFileNamesFromPaths(names)));
  return true;
}

}  // namespace

bool OptimizeParameterFile::read_image_inputs(TiXmlHandle* doc_handle, Optimize* optimize) {
  // The images are read one by one and their domains set up side by side, batch by batch.
  ImageBatch batch(optimize);
  // Placeholders go through the batch like real images; adding them to the optimizer directly
  // could put them ahead of images still waiting in the batch. The final flush hands over what is
  // left in the last batch.
  return read_inputs(
      doc_handle, optimize, verbosity_level_, "No input images have been specified\n",
      [&](size_t, const std::string& name) {
        // Through the header checks: ITK's readers crash or hang on some malformed files.
        auto image = readCheckedImage(name);
        if (image && !hasZeroLevelSet(*image)) {
          throw std::invalid_argument("Image " + name + " has no zero level set: there is no surface to place particles on");
        }
        // An empty text means that no problem was found; otherwise it is the rest of the sentence
        // that follows the image name.
        const std::string spacing = image ? spacingProblem(*image) : "";
        if (!spacing.empty()) {
          throw std::invalid_argument("Image " + name + " " + spacing);
        }
        batch.add(image, name);
        return true;
      },
      [&] { batch.add(nullptr, ""); }, [&] { batch.flush(); });
}

bool OptimizeParameterFile::read_mesh_inputs(TiXmlHandle* doc_handle, Optimize* optimize) {
  // Planes and free-form constraints are fetched once, before the first mesh, and indexed by
  // domain. Either list may be shorter than the inputs, hence the size checks on k below.
  const auto planes = optimize->ComputeCuttingPlanes();
  auto ffcs = optimize->GetFreeFormConstraints();
  return read_inputs(
      doc_handle, optimize, verbosity_level_, "No input meshes have been specified\n",
      [&](size_t k, const std::string& name) {
        Mesh mesh = MeshUtils::threadSafeReadMesh(name);
        // A mesh without area, or one its constraints cut away, leaves the particles
        // nowhere to go: they would stay off the surface.
        if (mesh.polyData() && !hasSurfaceArea(mesh.polyData())) {
          throw std::invalid_argument("Mesh " + name + " has no surface: all of its triangles have zero area");
        }
        if (k < planes.size()) {
          // Each plane is a pair with the normal first and the origin second. The clips add up, so
          // what remains lies on the kept side of all planes of this domain.
          for (const auto& plane : planes[k]) {
            auto vtk_plane = vtkSmartPointer<vtkPlane>::New();
            vtk_plane->SetNormal(plane.first[0], plane.first[1], plane.first[2]);
            vtk_plane->SetOrigin(plane.second[0], plane.second[1], plane.second[2]);
            mesh.clip(vtk_plane);
          }
          if (mesh.polyData() && mesh.polyData()->GetNumberOfCells() == 0) {
            throw std::invalid_argument("The cutting planes of " + name + " exclude the whole shape");
          }
        }
        // With the FFC mode off, the constraint is enforced by cutting the mesh here. With it on,
        // the mesh is added without that cut.
        if (!optimize->GetMeshFFCMode()) {
          if (verbosity_level_ > 1) {
            std::cout << "ffcssize " << ffcs.size() << std::endl;
          }
          if (k < ffcs.size()) {
            if (!ffcs[k].canApply()) {
              throw std::invalid_argument("The free-form constraint of " + name +
                                          " cannot be applied: it holds no painted points");
            }
            // The clip below works on the "ffc_paint" field, so the constraint has to be applied
            // to the mesh first.
            ffcs[k].applyToPolyData(mesh.polyData());
            mesh = Mesh(mesh.clipByField("ffc_paint", 1.0));
            if (mesh.polyData() && mesh.polyData()->GetNumberOfCells() == 0) {
              throw std::invalid_argument("The free-form constraint of " + name + " excludes the whole shape");
            }
          }
        }
        if (!mesh.polyData()) {
          std::cerr << "Failed to read " << name << "\n";
          return false;
        }
        optimize->AddMesh(mesh.polyData());
        return true;
      },
      [&] { optimize->AddMesh(nullptr); });
}

// Contours are added as read, without the area check and the clipping that meshes go through.
// Contours that are fixed domains become null placeholders.
bool OptimizeParameterFile::read_contour_inputs(TiXmlHandle* doc_handle, Optimize* optimize) {
  return read_inputs(
      doc_handle, optimize, verbosity_level_, "No input contours have been specified\n",
      [&](size_t, const std::string& name) {
        Mesh contour = MeshUtils::threadSafeReadMesh(name);
        if (!contour.polyData()) {
          std::cerr << "Failed to read " << name << "\n";
          return false;
        }
        optimize->AddContour(contour.polyData());
        return true;
      },
      [&] { optimize->AddContour(nullptr); });
}

bool OptimizeParameterFile::read_mesh_attributes(TiXmlHandle* doc_handle, Optimize* optimize) {
  const auto attributes = optimize->GetAttributesPerDomain();
  // The emptiness test comes first because max_element returns the end iterator for an empty list,
  // which must not be dereferenced. Without a count above 0 and without mesh-based attributes, no
  // scales are needed and the step succeeds.
  const bool counted = !attributes.empty() && *std::max_element(attributes.begin(), attributes.end()) > 0;
  if (!counted && !optimize->GetUseMeshBasedAttributes()) {
    return true;
  }
  std::vector<double> scales;
  if (auto* element = find(doc_handle, "attribute_scales")) {
    scales = numbers_of<double>(element);
  }
  // Empty lists read as the run reads them: positions on, normals off.
  const auto use_xyz = optimize->GetUseXYZ();
  const auto use_normals = optimize->GetUseNormals();
  // Counts one scale per attribute component, three each for position and normal. Two domains with
  // use_xyz "1 0", use_normals "0 1" and attributes_per_domain "1 2" need 3 + 1 for the first and
  // 3 + 2 for the second, 9 in all.
  size_t needed = 0;
  for (int d = 0; d < optimize->GetDomainsPerShape(); d++) {
    if (use_xyz.empty() || use_xyz[d]) {
      needed += 3;
    }
    if (!use_normals.empty() && use_normals[d]) {
      needed += 3;
    }
    if (!attributes.empty()) {
      needed += static_cast<size_t>(attributes[d]);
    }
  }
  // The count must match exactly: too many scales are refused with the same message as too few,
  // and a missing attribute_scales element counts as none.
  if (scales.size() != needed) {
    line_to_error("not enough attribute scale values!!!");
    return false;
  }
  optimize->SetAttributeScales(scales);
  return true;
}

bool OptimizeParameterFile::read_point_files(TiXmlHandle* doc_handle, Optimize* optimize) {
  // Point files are optional, but once the element is present, even without text, its word count
  // must equal the number of shapes.
  auto* element = find(doc_handle, "point_files");
  if (!element) {
    return true;
  }
  const auto names = words_of(element);
  if (static_cast<int>(names.size()) != optimize->GetNumShapes()) {
    line_to_error("ERROR: incorrect number of point files!");
    return false;
  }
  optimize->SetPointFiles(names);
  return true;
}

// Counts names without opening files, which lets the constraint steps size their loops before any
// input is added. Fixed domains are included.
int OptimizeParameterFile::get_num_inputs(TiXmlHandle* doc_handle) {
  auto* element = find(doc_handle, "inputs");
  return element ? static_cast<int>(words_of(element).size()) : 0;
}

// A missing element and one without numbers look the same to the caller: both give an empty list.
std::vector<int> OptimizeParameterFile::read_int_list(TiXmlHandle* doc_handle, std::string name) {
  auto* element = find(doc_handle, name);
  return element ? numbers_of<int>(element) : std::vector<int>();
}

// The reader lives only for this call, as the settings end up in this object. Exceptions thrown
// during the load pass through to the caller without the message printed below.
bool Optimize::LoadParameterFile(std::string filename) {
  OptimizeParameterFile reader;
  const bool loaded = reader.load_parameter_file(filename, this);
  if (!loaded) {
    std::cerr << "Error reading parameter file\n";
  }
  return loaded;
}

}  // namespace zorvane
