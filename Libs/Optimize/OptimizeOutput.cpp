// The run's output files: particles, attribute particles, transforms, energies,
// regression parameters, principal modes, cutting-plane points and split folders.

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "Common/ParallelFor.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/ObjectWriter.h"
#include "Optimize/Optimize.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Durable/AtomicSave.h"
#include "Durable/PathJoin.h"
#include "Durable/StagedFiles.h"

namespace zorvane {

namespace {

//! Creates the last component of `folder`; an existing folder or a failure is ignored
//! (the writes into it then report their own failure).
void makeFolder(const std::string& folder) { ::mkdir(folder.c_str(), 0775); }

//! Writes a text file through a temporary file.
void saveText(const std::string& name, const std::function<void(std::ostream&)>& write,
              const std::string& open_failure) {
  AtomicSave::writeStream(name, write, open_failure, "Unable to write file: " + name, false);
}

//! The per-domain files of one writer: write(i) for every domain i, in parallel (the
//! files are independent and their flushes to disk overlap), then report(i, failure)
//! for every domain in order, which prints domain i's messages and rethrows its
//! failure at its place: the console text is that of a serial loop.
template <class Write, class Report>
void forEachDomain(unsigned int domains, Write&& write, Report&& report) {
  // Exceptions are collected per index, so one failing domain does not keep the others from being
  // written. The write callback runs concurrently and must not print or change shared state
  // without protection; console output belongs in report, which runs on the calling thread.
  const std::vector<std::exception_ptr> failures =
      zorvane::parallelForEachIndex(domains, [&](size_t i) { write(static_cast<unsigned int>(i)); });
  for (unsigned int i = 0; i < domains; i++) {
    report(i, failures[i]);
  }
}

//! Rethrows a writer's failure after printing its text on standard error.
void printAndRethrow(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    // Rethrows the caught exception itself, so its dynamic type survives for the caller. One not
    // derived from std::exception passes through without being printed.
    throw;
  }
}

//! The same where a failure is passed over without a message.
void saveTextQuietly(const std::string& name, const std::function<void(std::ostream&)>& write) {
  // Only std::runtime_error and its subclasses are passed over; other exceptions still reach the
  // caller.
  try {
    AtomicSave::writeStream(name, write, name, name, false);
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

// The writers index m_filenames by domain without a bounds check, so they call this first. Surplus
// names are accepted; only too few raise the error.
void Optimize::CheckFilenameCount() const {
  const unsigned int domains = m_sampler->GetParticleSystem()->GetNumberOfDomains();
  if (m_filenames.size() < domains) {
    throw std::runtime_error(fmt::format("Number of file names ({}) does not match the number of domains ({})",
                                         m_filenames.size(), domains));
  }
}

// Writes to the output folder. During a run the files are staged and appear together at the
// commit; once the files of fixed domains have been written, those domains are left out.
void Optimize::WritePointFiles(int) {
  WritePointFilesTo(m_output_dir, m_running, !m_fixed_domain_particle_files_written);
}

// Copies into a named folder are written directly and include the fixed domains, so that the
// folder is complete by itself.
void Optimize::WritePointFiles(std::string iter_prefix) { WritePointFilesTo(iter_prefix, false, false); }

void Optimize::WritePointFilesTo(const std::string& iter_prefix, bool staged, bool skip_fixed) {
  if (!m_file_output_enabled) {
    return;
  }
  CheckFilenameCount();
  PrintStartMessage("Writing point files...\n");
  makeFolder(iter_prefix);

  auto* system = m_sampler->GetParticleSystem();
  // A domain named "a" with the format "particles" gives "a_local.particles" and
  // "a_world.particles". Staging, writing and reporting all build names here, so they agree on the
  // target.
  auto name = [&](unsigned int i, const char* kind) {
    return joinPath(iter_prefix, m_filenames[i]) + kind + m_particle_format;
  };
  // Staging, writing and reporting share this test. If they differed, a file could be staged and
  // never written, or written without having been staged.
  auto skipped = [&](unsigned int i) { return skip_fixed && system->GetDomainFlag(i); };
  // A commit supplied through m_output_commit takes these files in with its own; otherwise the
  // optimizer's own set is used, which CommitParticleFiles completes.
  StagedFiles& files = m_output_commit ? *m_output_commit : m_staged_particle_files;
  if (staged) {
    // Staged in domain order before anything is written: the commit record lists a
    // file before it exists, so that an end of the process never leaves one unlisted.
    for (unsigned int i = 0; i < system->GetNumberOfDomains(); i++) {
      if (skipped(i)) {
        continue;
      }
      for (const char* kind : {"_local.", "_world."}) {
        files.stage(name(i, kind));
      }
    }
  }
  // A staged file is written under the hidden name that write_as passes in, not under its target,
  // so a reader of the target does not see a half-finished run.
  auto write = [&](const std::string& target, const Eigen::VectorXd& values) {
    if (staged) {
      files.write_as(target, [&](const std::string& hidden) { particles::write_particles(hidden, values); });
    } else {
      particles::write_particles(target, values);
    }
  };
  forEachDomain(
      system->GetNumberOfDomains(),
      [&](unsigned int i) {
        if (skipped(i)) {
          return;
        }
        const uint64_t n = system->GetNumberOfParticles(i);
        // Coordinates lie flat, three per particle: the y of particle 2 is at index 3 * 2 + 1 = 7.
        // Local and world vectors keep the same particle order, so equal indices in the two files
        // belong together.
        Eigen::VectorXd local(static_cast<Eigen::Index>(3 * n));
        Eigen::VectorXd world(static_cast<Eigen::Index>(3 * n));
        for (uint64_t k = 0; k < n; k++) {
          const PointType p = system->GetPosition(k, i);
          const PointType w = system->GetTransformedPosition(k, i);
          for (unsigned int c = 0; c < 3; c++) {
            local(static_cast<Eigen::Index>(3 * k + c)) = p[c];
            world(static_cast<Eigen::Index>(3 * k + c)) = w[c];
          }
        }
        write(name(i, "_local."), local);
        write(name(i, "_world."), world);
      },
      [&](unsigned int i, const std::exception_ptr& failure) {
        if (skipped(i)) {
          return;
        }
        PrintStartMessage("Writing " + name(i, "_local.") + " and " + name(i, "_world.") + " files...", 1);
        // Rethrown after the start message and before the done message, so the console names the
        // failing pair of files. Domains after it are not reported, though their writes have
        // already run.
        if (failure) {
          std::rethrow_exception(failure);
        }
        PrintStartMessage("with " + std::to_string(system->GetNumberOfParticles(i)) + "points...", 1);
        PrintDoneMessage(1);
      });
  PrintDoneMessage(0);
}

// Completes only the optimizer's own set. With m_output_commit present the files were staged
// there, and committing them is left to whoever holds it.
void Optimize::CommitParticleFiles() {
  if (!m_output_commit) {
    m_staged_particle_files.commit();
  }
}

void Optimize::PrepareParticleCommit() {
  // Drops what an earlier run staged but did not commit, so that it cannot be published together
  // with this run's files.
  m_staged_particle_files.discard();
  // The project's folder holds the record, where every open of the project looks; a
  // run without a project keeps it in its output folder, where the next run looks.
  m_staged_particle_files.set_anchor(m_project ? m_project->get_filename() : std::string());
}

void Optimize::WritePointFilesWithFeatures(int) { WritePointFilesWithFeatures(m_output_dir); }

// Writes one line per particle: the world position, followed by the mapped normal where normals
// are on for that domain of the shape. These files go through saveText one by one and are not part
// of the staged set.
void Optimize::WritePointFilesWithFeatures(std::string iter_prefix) {
  if (!m_file_output_enabled || !m_mesh_based_attributes) {
    return;
  }
  CheckFilenameCount();
  PrintStartMessage("Writing point with attributes files...\n");

  auto* system = m_sampler->GetParticleSystem();
  const unsigned int dps = static_cast<unsigned int>(m_domains_per_shape);
  // The settings are per domain of a shape and may be shorter than the number of domains: a
  // missing entry means coordinates on and normals off.
  auto use_xyz = [&](unsigned int d) { return d >= m_use_xyz.size() || m_use_xyz[d]; };
  auto use_normals = [&](unsigned int d) { return d < m_use_normals.size() && m_use_normals[d]; };
  auto name = [&](unsigned int i) { return joinPath(iter_prefix, m_filenames[i] + "_wptsFeatures.particles"); };
  forEachDomain(
      system->GetNumberOfDomains(),
      [&](unsigned int i) {
        const bool normals = use_normals(i % dps);
        // The normal is sampled in local space, so it needs both matrices. The product applies the
        // prefix transform first and the domain's own transform second.
        const auto transform = system->GetTransform(i) * system->GetPrefixTransform(i);
        const auto& domain = system->GetDomain(i);
        saveText(
            name(i),
            [&](std::ostream& out) {
              for (uint64_t j = 0; j < system->GetNumberOfParticles(i); j++) {
                const PointType local = system->GetPosition(j, i);
                const PointType world = system->GetTransformedPosition(j, i);
                out << world[0] << " " << world[1] << " " << world[2] << " ";
                if (normals) {
                  // The normal through the transform's 3x3 block, not renormalised.
                  const auto n = domain->SampleNormalAtPoint(local, static_cast<int>(j));
                  const ParticleSystem::VectorType normal(n[0], n[1], n[2]);
                  const auto mapped = ParticleSystem::TransformVector(normal, transform);
                  out << mapped[0] << " " << mapped[1] << " " << mapped[2] << " ";
                }
                out << "\n";
              }
            },
            "Error opening output file: " + name(i));
      },
      [&](unsigned int i, const std::exception_ptr& failure) {
        const unsigned int d = i % dps;
        // This sum serves the message only and does not steer what is written. Coordinates,
        // normals and 2 further attributes give 3 + 3 + 2 = 8.
        int attributes = (use_xyz(d) ? 3 : 0) + (use_normals(d) ? 3 : 0);
        if (d < m_attributes_per_domain.size()) {
          attributes += m_attributes_per_domain[d];
        }
        PrintStartMessage(
            "Writing " + name(i) + "..." + "with " + std::to_string(attributes) + " attributes per point...", 1);
        if (failure) {
          printAndRethrow(failure);
        }
        PrintDoneMessage(1);
      });
  PrintDoneMessage(0);
}

void Optimize::WriteTransformFile(int) const { WriteTransformFile(joinPath(m_output_dir, m_output_transform_file)); }

// Puts the transforms of all domains into one file, in domain order. Unlike in the other writers,
// the argument here is the complete file name and not a folder.
void Optimize::WriteTransformFile(std::string iter_prefix) const {
  if (!m_file_output_enabled) {
    return;
  }
  auto* system = m_sampler->GetParticleSystem();
  std::vector<ParticleSystem::TransformType> transforms;
  transforms.reserve(system->GetNumberOfDomains());
  for (unsigned int i = 0; i < system->GetNumberOfDomains(); i++) {
    transforms.push_back(system->GetTransform(i));
  }
  PrintStartMessage("writing " + iter_prefix + " ...");
  ObjectWriter<ParticleSystem::TransformType> writer;
  writer.SetFileName(iter_prefix);
  writer.SetInput(transforms);
  writer.Update();
  PrintDoneMessage(0);
}

void Optimize::WriteTransformFiles(int) const {
  // The folder is handed on with its separator, so the names show it twice; an empty
  // output folder means the current folder.
  WriteTransformFiles(m_output_dir.empty() ? std::string() : m_output_dir + "/");
}

// Writes one file per domain, holding the 16 matrix elements row by row on a single line. The
// prefix transform is not included.
void Optimize::WriteTransformFiles(std::string iter_prefix) const {
  if (!m_file_output_enabled || !m_output_transform_files) {
    return;
  }
  CheckFilenameCount();
  PrintStartMessage("Writing transform files...\n");
  auto* system = m_sampler->GetParticleSystem();
  auto name = [&](unsigned int i) { return joinPath(iter_prefix, m_filenames[i] + ".transform"); };
  forEachDomain(
      system->GetNumberOfDomains(),
      [&](unsigned int i) {
        const auto& transform = system->GetTransform(i);
        saveText(
            name(i),
            [&](std::ostream& out) {
              for (unsigned int r = 0; r < 4; r++) {
                for (unsigned int c = 0; c < 4; c++) {
                  out << transform(r, c) << " ";
                }
              }
              out << "\n";
            },
            "Error opening output file: " + name(i));
      },
      [&](unsigned int i, const std::exception_ptr& failure) {
        PrintStartMessage("Writing " + name(i) + "...", 1);
        if (failure) {
          printAndRethrow(failure);
        }
      });
  PrintDoneMessage(0);
}

// Appends just the latest record to each file. The files therefore gain one line per call, which
// from IterateCallback means one per checkpoint and not one per iteration.
void Optimize::WriteEnergyFiles() {
  // With no iteration logged there is no latest value: nothing is appended.
  if (!m_file_output_enabled || !m_log_energy || m_energy_a.empty()) {
    return;
  }
  PrintStartMessage("Writing energy files...\n");
  const std::string names[3] = {joinPath(m_output_dir, m_str_energy + "_samplingEnergy.txt"),
                                joinPath(m_output_dir, m_str_energy + "_correspondenceEnergy.txt"),
                                joinPath(m_output_dir, m_str_energy + "_totalEnergy.txt")};
  std::ofstream files[3];
  for (int f = 0; f < 3; f++) {
    files[f].open(names[f], std::ios::app);
  }
  // All three files are checked before the first append, so a file that cannot be opened does not
  // leave the others one line longer.
  for (int f = 0; f < 3; f++) {
    if (!files[f].is_open()) {
      const std::string message = "Error opening output energy file: " + names[f];
      std::cerr << message << std::endl;
      throw std::runtime_error(message);
    }
  }
  // Valid for all three records because ComputeEnergyAfterIteration extends them together; the
  // empty case has returned above, so the subtraction cannot wrap around.
  const size_t k = m_energy_a.size() - 1;
  const double values[3] = {m_energy_a[k], m_energy_b[k], m_total_energy[k]};
  for (int f = 0; f < 3; f++) {
    PrintStartMessage("Appending to " + names[f] + " ...", 1);
    files[f] << values[f] << std::endl;
    files[f].close();
    // Tested after the close because buffered output may reach the disk only then, and a failed
    // flush sets the stream's fail state.
    if (files[f].fail()) {
      const std::string message = "Unable to write file: " + names[f];
      std::cerr << message << std::endl;
      throw std::runtime_error(message);
    }
    PrintDoneMessage(1);
  }
  PrintDoneMessage(0);
}

void Optimize::WriteModes() {
  if (!m_file_output_enabled) {
    return;
  }
  auto* system = m_sampler->GetParticleSystem();
  const unsigned int shapes = system->GetNumberOfDomains() / static_cast<unsigned int>(m_domains_per_shape);
  // Modes are written from five shapes on: 12 domains at 2 per shape make 6 shapes and pass, 8
  // domains make 4 and write nothing.
  if (shapes >= 5) {
    m_sampler->GetEnsembleEntropyFunction()->WriteModes(joinPath(m_output_dir, "pts"), 5);
  }
}

// Writes the regression vectors one value per line. An empty argument stands for the output
// folder. A file that cannot be written is passed over by saveTextQuietly, so it does not end the
// run.
void Optimize::WriteParameters(std::string output_dir) {
  if (!m_file_output_enabled || !m_use_regression) {
    return;
  }
  if (output_dir.empty()) {
    output_dir = m_output_dir;
  }
  // No separator: the prefix is used as given.
  const std::string slope_name = output_dir + "slope";
  const std::string intercept_name = output_dir + "intercept";
  std::cout << "writing " << slope_name << std::endl;
  std::cout << "writing " << intercept_name << std::endl;

  auto write_vector = [](const std::string& name, const vnl_vector<double>& values) {
    saveTextQuietly(name, [&](std::ostream& out) {
      for (unsigned int i = 0; i < values.size(); i++) {
        out << values[i] << "\n";
      }
    });
  };
  auto write_matrix = [](const std::string& name, const vnl_matrix<double>& values) {
    saveTextQuietly(name, [&](std::ostream& out) {
      for (unsigned int r = 0; r < values.rows(); r++) {
        for (unsigned int c = 0; c < values.cols(); c++) {
          out << values(r, c) << " ";
        }
        out << "\n";
      }
    });
  };

  if (!m_use_mixed_effects) {
    const auto* matrix = m_sampler->GetLinearRegressionShapeMatrix();
    write_vector(slope_name, matrix->GetSlope());
    write_vector(intercept_name, matrix->GetIntercept());
  } else {
    // The mixed-effects model has its own matrix object, and its slope and intercept go to the
    // same file names as in the plain regression. Its two additional matrices are written with one
    // row per line.
    const auto* matrix = m_sampler->GetMixedEffectsShapeMatrix();
    write_vector(slope_name, matrix->GetSlope());
    write_vector(intercept_name, matrix->GetIntercept());
    std::cout << "writing " << output_dir + "sloperand" << std::endl;
    std::cout << "writing " << output_dir + "interceptrand" << std::endl;
    write_matrix(output_dir + "sloperand", matrix->GetSlopeRand());
    write_matrix(output_dir + "interceptrand", matrix->GetInterceptRand());
  }
}

void Optimize::WriteCuttingPlanePoints(int) {
  if (!m_file_output_enabled) {
    return;
  }
  PrintStartMessage("Writing cutting plane points...\n");
  // The file is created (or emptied) and left without content; an empty name or a file
  // that cannot be created is passed over.
  if (!m_output_cutting_plane_file.empty()) {
    std::ofstream out(m_output_cutting_plane_file, std::ios::trunc);
    if (out.is_open()) {
      PrintStartMessage("Writing " + m_output_cutting_plane_file + "...", 1);
      out.close();
      PrintDoneMessage(1);
    }
  }
  PrintDoneMessage(0);
}

// Saves the current state in a folder named after the split number and the particle counts of the
// first shape's domains. Split 3 with 128 and 64 particles and the name "_a" gives
// "split3_128_64_a".
void Optimize::WriteSplitFiles(std::string name) {
  if (!m_file_output_enabled) {
    return;
  }
  auto* system = m_sampler->GetParticleSystem();
  std::string split = "split" + std::to_string(m_split_number);
  for (unsigned int d = 0; d < static_cast<unsigned int>(m_domains_per_shape) && d < system->GetNumberOfDomains();
       d++) {
    split += "_" + std::to_string(system->GetNumberOfParticles(d));
  }
  split += name;
  const std::string folder = joinPath(m_output_dir, split);
  // Comes first because it creates the folder; the writers after it open files inside and do not
  // create it themselves.
  WritePointFiles(folder);
  WritePointFilesWithFeatures(folder + "/");
  WriteTransformFile(folder + "/" + m_output_transform_file);
  WriteTransformFiles(folder + "/");
  WriteParameters(folder);
}

}  // namespace zorvane
