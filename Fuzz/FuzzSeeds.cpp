// Writes the fuzzer's seed files with the program's own writers: for every reader of
// FuzzReaders.h a folder <dir>/<reader> holding small valid files of that kind.
//   zorvane_fuzz_seeds <dir>

#include <itkImage.h>
#include <itkImageFileWriter.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vtkPolyDataWriter.h>
#include <vtkSphereSource.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPoints.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QTime>

#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "Fuzz/FuzzReaders.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/ObjectReader.h"
#include "Optimize/ObjectWriter.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Durable/CommitRecord.h"
#include "Durable/OwnerProcess.h"
#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
#include "Utils/Utils.h"

namespace {

using namespace zorvane;

std::string root;

std::string seed(const std::string& reader, const std::string& name) {
  const std::string folder = root + "/" + reader;
  mkdir(folder.c_str(), 0755);
  return folder + "/" + name;
}

vtkSmartPointer<vtkPolyData> sphere() {
  auto source = vtkSmartPointer<vtkSphereSource>::New();
  source->SetRadius(5.0);
  source->SetThetaResolution(8);
  source->SetPhiResolution(6);
  source->Update();
  vtkSmartPointer<vtkPolyData> poly = source->GetOutput();
  auto field = vtkSmartPointer<vtkFloatArray>::New();
  field->SetName("value");
  for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); i++) {
    field->InsertNextValue(static_cast<float>(i));
  }
  poly->GetPointData()->AddArray(field);
  return poly;
}

void writeMeshes() {
  Mesh mesh(sphere());
  for (const std::string format : {"vtk", "vtp", "ply", "stl"}) {
    mesh.write(seed("mesh-" + format, "ascii." + format), false);
    mesh.write(seed("mesh-" + format, "binary." + format), true);
  }
  mesh.write(seed("mesh-obj", "sphere.obj"));
  // The newer legacy layout (offsets and connectivity) as other programs write it.
  for (int type : {VTK_ASCII, VTK_BINARY}) {
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(mesh.polyData());
    writer->SetFileType(type);
    const std::string name = seed("mesh-vtk", type == VTK_ASCII ? "ascii51.vtk" : "binary51.vtk");
    writer->SetFileName(name.c_str());
    writer->Write();
  }
}

void writeImages() {
  Mesh mesh(sphere());
  Image image = mesh.toImage(PhysicalRegion(), Mesh::PointType(1.5));
  for (const std::string format : {"nrrd", "nii", "mha", "vtk", "tif"}) {
    image.write(seed("image-" + format, "plain." + format), false);
  }
  image.write(seed("image-nrrd", "compressed.nrrd"), true);
  image.write(seed("image-mha", "compressed.mha"), true);

  // Two-dimensional 8-bit pictures for the picture formats.
  using Picture = itk::Image<unsigned char, 2>;
  auto picture = Picture::New();
  Picture::SizeType size = {{12, 9}};
  picture->SetRegions(size);
  picture->Allocate();
  unsigned char value = 0;
  for (itk::ImageRegionIterator<Picture> it(picture, picture->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
    it.Set(value += 17);
  }
  for (const std::string format : {"png", "jpg", "tif"}) {
    auto writer = itk::ImageFileWriter<Picture>::New();
    writer->SetInput(picture);
    writer->SetFileName(seed("image-" + format, "picture." + format));
    writer->Update();
  }
}

void writeProjects() {
  Project project;
  project.set_domain_names({"femur", "pelvis"});
  std::vector<std::shared_ptr<Subject>> subjects;
  for (int i = 0; i < 3; i++) {
    auto subject = std::make_shared<Subject>();
    const std::string n = std::to_string(i);
    subject->set_number_of_domains(2);
    subject->set_display_name("subject" + n);
    subject->set_original_filenames({"seg" + n + ".nrrd", "mesh" + n + ".vtk"});
    subject->set_groomed_filenames({"groomed" + n + ".nrrd", "groomed" + n + ".vtk"});
    subject->set_local_particle_filenames({"local" + n + ".particles", "local_p" + n + ".particles"});
    subject->set_world_particle_filenames({"world" + n + ".particles", "world_p" + n + ".particles"});
    subject->set_groomed_transforms({std::vector<double>(16, 0.5), std::vector<double>(16, 1.5)});
    subject->set_group_values({{"side", i % 2 ? "left" : "right"}});
    subject->set_extra_values({{"age", std::to_string(40 + i)}});
    subject->set_notes("note " + n);
    subjects.push_back(subject);
  }
  project.set_subjects(subjects);
  Parameters optimize;
  optimize.set("number_of_particles", Variant(128));
  optimize.set("use_normals", Variant(true));
  project.set_parameters("optimize", optimize);
  Parameters groom;
  groom.set("antialias_amount", Variant(0.5));
  project.set_parameters("groom", groom, "femur");
  LandmarkDefinition landmark;
  landmark.domain_id_ = 0;
  landmark.name_ = "tip";
  landmark.color_ = "#ff0000";
  project.set_landmarks(0, {landmark});
  project.save(seed("project-json", "project.zvproj"));
  project.save(seed("project-xlsx", "project.xlsx"));
}

void writePointLists() {
  Utils::PointListType points;
  for (int i = 0; i < 8; i++) {
    Utils::PointType p;
    p[0] = i * 1.5;
    p[1] = (i % 3) * 2.25 - 1.0;
    p[2] = (i % 2) * 4.0 + 0.125 * i;
    points.push_back(p);
  }
  Utils::writeSparseShape(seed("particles", "shape.particles").c_str(), points);
  particles::write_particles_from_vector(seed("particles-vtk", "shape.vtk"), points);
  // Particle and landmark files as the application and other writers leave them: the
  // library's lines, four-blank separators with a last line open, CR LF line ends and
  // exponents, and an empty landmark file.
  Utils::writeSparseShape(seed("particle-landmarks", "shape.particles").c_str(), points);
  std::ofstream(seed("particle-landmarks", "blanks.particles")) << "1.5    -2    3\n4e-05    5.25    -6\n7    8    ";
  std::ofstream(seed("particle-landmarks", "crlf.particles")) << "1e+29 -1.5E-3 .5\r\n+2 0 -0\r\n";
  std::ofstream(seed("particle-landmarks", "empty.particles")) << "";
  // Point-file lists naming four shapes beside the seed folders (absolute names, so that
  // the fuzzer finds them from any folder), with and without group ids.
  std::vector<std::string> shapes;
  for (int s = 0; s < 4; s++) {
    Utils::PointListType moved = points;
    for (auto& p : moved) {
      p[0] *= 1.0 + 0.1 * s;
      p[2] += 0.5 * (s % 2);
    }
    shapes.push_back(root + "/point-list-shape" + std::to_string(s) + ".particles");
    Utils::writeSparseShape(shapes.back().c_str(), moved);
  }
  std::string names;
  for (const auto& name : shapes) {
    names += name + "\n";
  }
  std::ofstream(seed("point-file-list", "groups.xml"))
      << "<point_files>\n" << names << "</point_files>\n<group_ids>\n1 1 2 2\n</group_ids>\n";
  std::ofstream(seed("point-file-list", "two-domains.xml"))
      << "<point_files>\n" << names << "</point_files>\n<domains_per_shape>2</domains_per_shape>\n";
  // Landmark input: source list then target list, split by the fuzz target in half.
  std::ofstream landmarks(seed("landmarks", "pairs.txt"));
  for (int pass = 0; pass < 2; pass++) {
    for (const auto& p : points) {
      landmarks << p[0] + pass * 0.5 << " " << p[1] << " " << p[2] - pass * 0.25 << "\n";
    }
  }
}

void writeConstraints() {
  // A constraints file as the optimizer's users save them: two planes and a painted
  // free-form region, read and written back by the library.
  const std::string source = root + "/constraints-source.json";
  {
    std::ofstream out(source);
    out << R"({"free_form_constraints": {"field": {"points": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]],)"
        << R"( "scalars": [1, 0, 1, 1]}, "boundaries": [], "query_point": [0.2, 0.2, 0.2]},)"
        << R"( "planes": [{"points": [[0, 0, 1], [1, 0, 1], [0, 1, 1]]}, {"points": [[0, 0, 0], [0, 1, 0], [0, 0, 1]]}]})";
  }
  Constraints constraints;
  constraints.read(source);
  constraints.write(seed("constraints", "constraints.json"));
  std::remove(source.c_str());
}

void writeParameterFiles() {
  // An optimizer parameter file naming a small mesh beside the seeds (an absolute name,
  // so that the fuzzer finds it from any folder). No image inputs: the sanitizer stops at
  // the image domain's grid, in the hash map of the TBB headers, which marks a bucket
  // with the address 3 by design; the image readers are fuzzed on their own.
  const std::string mesh = root + "/parameters-sphere.vtk";
  Mesh(sphere()).write(mesh);
  const std::string common =
      "<number_of_particles>16</number_of_particles>\n<iterations_per_split>10</iterations_per_split>\n"
      "<optimization_iterations>10</optimization_iterations>\n<starting_regularization>10</starting_regularization>\n"
      "<ending_regularization>0.1</ending_regularization>\n<relative_weighting>1</relative_weighting>\n"
      "<procrustes_interval>1</procrustes_interval>\n<verbosity>0</verbosity>\n";
  std::ofstream(seed("parameters", "mesh.xml"))
      << common << "<domain_type>mesh</domain_type>\n<mesh_based_attributes>1</mesh_based_attributes>\n"
      << "<use_xyz>1</use_xyz>\n<use_normals>1</use_normals>\n<attributes_per_domain>0</attributes_per_domain>\n"
      << "<attribute_scales>1 1 1 1 1 1</attribute_scales>\n<inputs>\n" << mesh << "\n" << mesh << "\n</inputs>\n"
      << "<num_planes_per_input>1 0</num_planes_per_input>\n<cutting_planes>0 0 1 1 0 1 0 1 1</cutting_planes>\n";
}

void writeTransformFiles() {
  // Binary transform files as the optimizer writes them: one matrix per domain.
  TransformMatrix identity;
  identity.set_identity();
  TransformMatrix moved = identity;
  moved(0, 0) = 0.5;
  moved(1, 2) = -1.0;
  moved(2, 1) = 1.0;
  moved(2, 2) = 0.0;
  moved(0, 3) = 12.5;
  moved(1, 3) = -3.25;
  ObjectWriter<TransformMatrix> writer;
  writer.SetFileName(seed("transforms", "two.transform"));
  writer.SetInput({identity, moved});
  writer.Update();
  writer.SetFileName(seed("transforms", "three.transform"));
  writer.SetInput({moved, identity, moved});
  writer.Update();
}

void writeLightProjects() {
  std::ofstream(seed("light-project", "points.xml"))
      << "<point_files>a_world.particles b_world.particles</point_files>\n";
  std::ofstream(seed("light-project", "groomed.xml"))
      << "<domains_per_shape>2</domains_per_shape>\n<group_ids>1 2</group_ids>\n"
      << "<local_point_files>a0_local.particles a1_local.particles b0_local.particles b1_local.particles"
      << "</local_point_files>\n<world_point_files>a0_world.particles a1_world.particles b0_world.particles "
      << "b1_world.particles</world_point_files>\n<distance_transform_files>a0.nrrd a1.nrrd</distance_transform_files>\n"
      << "<mesh_files>b0.vtk b1.vtk</mesh_files>\n";
  // The markup a light project may hold around its lists: a declaration, an outside
  // document type, a comment, a processing instruction, attributes and references.
  std::ofstream(seed("light-project", "markup.xml"))
      << "<?xml version=\"1.0\"?>\n<!DOCTYPE light SYSTEM \"light.dtd\">\n<!-- population -->\n<?tool x?>\n"
      << "<domains_per_shape kind=\"count\">1</domains_per_shape>\n"
      << "<point_files>a&#95;world.particles b&amp;c_world.particles</point_files>\n";
}

void writeSetupFilesAndReplies() {
  std::ofstream(seed("python-setup", "home.txt")) << "/usr\n   \n";
  std::ofstream(seed("python-setup", "path.txt"))
      << "/usr/lib/python3.11\n/usr/lib/python3.11/lib-dynload\n\nrelative\n/usr/lib/python3/dist-packages";
  std::ofstream(seed("telemetry-reply", "ok.json")) << "{\"response\": \"ok\"}";
  std::ofstream(seed("telemetry-reply", "refused.json")) << "{\"response\": \"invalid secret\", \"code\": [1, 2.5]}";
  std::ofstream(seed("update-reply", "newer.json"))
      << R"({"macos": {"major": 6, "minor": 6, "patch": 0, "message": ""}, )"
      << R"("linux": {"major": 6, "minor": 5, "patch": 1, "message": "<b>Fixes</b> and <a href=\"https://x\">notes</a>"}})";
  std::ofstream(seed("update-reply", "same.json")) << R"({"linux": {"major": 6, "minor": 5, "patch": 0, "message": ""}})";
  std::ofstream(seed("update-reply", "text-minor.json"))
      << R"({"linux": {"major": 7, "minor": "5", "patch": 0.5, "message": "m"}, "windows": []})";
}

void writeSettings() {
  // The settings layer writes the file itself: every key once with an ordinary value,
  // and once with values a hand-edited file may hold.
  const std::string store = root + "/settings-store";
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(store));
  const auto write = [&](const std::string& name, const std::function<void(Preferences&)>& set) {
    {
      Preferences prefs;
      set(prefs);
    }
    std::rename((store + "/Vellmark/ZorvaneStudio.conf").c_str(), seed("settings", name).c_str());
  };
  write("ordinary.conf", [](Preferences& p) {
    p.set_window_geometry(QByteArray("geometry"));
    p.set_last_directory("/tmp");
    p.set_cache_enabled(true);
    p.set_memory_cache_percent(25);
    p.set_num_threads(4);
    p.set_glyph_size(5.0f);
    p.set_glyph_quality(10.0f);
    p.set_pca_range(2.0f);
    p.set_pca_steps(20);
    p.set_color_scheme(3);
    p.set_particle_colors(1);
    p.set_color_map(2);
    p.set_orientation_marker_type(Preferences::Triad);
    p.set_orientation_marker_corner(Preferences::LowerLeft);
    p.set_groom_file_template("groomed");
    p.set_optimize_file_template("<project>_particles");
    p.set_export_override_size(QSize(640, 480));
    p.set_export_num_pca_images(3);
    p.set_export_pca_range(1.5);
    p.set_export_pca_modes("1-3");
    p.set_geodesic_cache_multiplier(10);
    p.set_update_snooze_until(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)));
    p.set_telemetry_asked(true);
    p.set_pending_telemetry_events({"{}", "{\"client_id\": \"x\"}"});
    p.add_recent_file("/tmp/a.zvproj", "/tmp");
    p.get_device_id();
  });
  // And as a user types them.
  std::ofstream(seed("settings", "typed.conf"))
      << "[Project]\nglyph_quality=1000000000\nglyph_size=nan\n\n[Studio]\ncolor_scheme=1000000\n"
         "optimize_file_template=../../x\n\n[%General]\nupdate_snooze_until=@DateTime(\\0\\0\\0\\x10\\0)\n";
  write("hand-edited.conf", [](Preferences& p) {
    p.set_glyph_quality(1e9f);
    p.set_glyph_size(std::numeric_limits<float>::quiet_NaN());
    p.set_color_scheme(-7);
    p.set_color_map(1000000);
    p.set_num_threads(0);
    p.set_memory_cache_percent(-1);
    p.set_pca_range(std::numeric_limits<float>::infinity());
    p.set_export_override_size(QSize(0, -5));
    p.set_groom_file_template("/abs");
    p.set_optimize_file_template("../../x");
  });
}

void writeNetworkTables() {
  // The augmentation data file (no title line; originals, then generated samples) and the
  // training log (a title line), as the network steps write them.
  std::ofstream(seed("quillnet-csv", "TotalData.csv"))
      << "images/s0.nrrd,particles/s0_local.particles,1.25,-0.5\n"
      << "images/s1.nrrd,particles/s1_local.particles,-0.75,0.25\n"
      << "images/s0.nrrd,quillnet/Augmentation/Generated-Particles/Generated_sample_0.particles,1.1,-0.4\n";
  std::ofstream(seed("quillnet-csv", "train_log.csv")) << "epoch,train_loss,val_loss\n1,0.9,1.1\n2,0.5,0.7\n";
  std::ofstream(seed("quillnet-csv", "gaps.csv")) << " a , ,b\r\n\n,c,,d,e,f\n";
}

}  // namespace

// Records of interrupted saves, written by the record itself: one ended before its commit
// line, one after it, both listing the target the fuzz target sets up beside them (with
// the tag the fuzz target gives its record); records of sets over two folders, as the
// set's own record listing the fuzz target's sibling record and as a record of another
// folder; and forged ones that try to reach out of the folder in each way a received
// folder might.
// The names a folder's writers keep for the users who cannot list it: tags of records,
// one beside the fuzz target's own record, and forged lines.
void writeOpenSets() {
  std::ofstream(seed("open-sets", "two.open"), std::ios::binary) << "0123456789abcdef0f0f0f0f\nfedcba98765432100f0f0f0f\n";
  std::ofstream(seed("open-sets", "forged.open"), std::ios::binary) << "../../outside\n/etc/passwd\n\n\0\n";
  std::ofstream(seed("open-sets", "no-line-end.open"), std::ios::binary) << "0123456789abcdef0f0f0f0f";
}

void writeCommitRecords() {
  const std::string tag = "0123456789abcdef0f0f0f0f";
  const std::string sibling_tag = "fedcba98765432100f0f0f0f";
  for (const bool committed : {false, true}) {
    const std::string folder = root + "/commit-record-work";
    mkdir(folder.c_str(), 0755);
    const std::string target = folder + "/a.particles";
    {
      CommitRecord record;
      record.open(folder, folder + "/study.zvproj");
      record.add(StagedFiles::staged_name(target, tag), target);
      if (committed) {
        record.mark_committed(1);
      }
      record.close();
      std::rename(record.path().c_str(), seed("commit-record", committed ? "committed.rec" : "undone.rec").c_str());
    }
    rmdir(folder.c_str());
  }
  const std::string staged = ".running." + tag + ".";
  const std::string head = "zorvane commit record 2\nanchor study.zvproj\nowner nowhere 1\n";
  const std::string head3 = "zorvane commit record 3\nanchor study.zvproj\nowner nowhere 1\n";
  const std::string own = "stage " + staged + "a.particles\ta.particles\n";
  const std::vector<std::pair<std::string, std::string>> forged = {
      {"dotdot", head + "stage ../" + staged + "outside.txt\t../outside.txt\ncommit 1\n"},
      {"link", head + "stage lnk/" + staged + "outside.txt\tlnk/outside.txt\ncommit 1\n"},
      {"link-dotdot", head + "stage lnk/../../" + staged + "outside.txt\tlnk/../../outside.txt\ncommit 1\n"},
      {"escaped-slash", head + "stage ..\\/" + staged + "outside.txt\t..\\/outside.txt\ncommit 1\n"},
      {"second-record", head + "stage " + staged + ".zvcommit-x\t.zvcommit-x\ncommit 1\n"},
      {"absolute", head + "stage /tmp/" + staged + "outside.txt\t/tmp/outside.txt\ncommit 1\n"},
      {"version-1", "zorvane commit record 1\nanchor study.zvproj\nowner nowhere 1\nstage .running.a.particles\t"
                    "a.particles\ncommit 1\n"},
      {"anchor-line-break", "zorvane commit record 2\nanchor p\\n[error] FAKE LINE\nowner nowhere 1\n" + own +
                                "commit 1\n"},
      // Sets over two folders: the input as the set's own record, listing the sibling
      // folder's record (committed and not), a named pipe, a folder out through a link.
      {"lists-sibling", head3 + "secondary " + sibling_tag + "\t../other\n" + own + "commit 1\n"},
      {"lists-sibling-undone", head3 + "secondary " + sibling_tag + "\t../other\n" + own},
      {"lists-pipe", head3 + "secondary aaaaaaaaaaaaaaaaaaaaaaaa\tsub\n" + own + "commit 1\n"},
      {"lists-through-link", head3 + "secondary " + sibling_tag + "\tlnk/other\n" + own + "commit 1\n"},
      // The input as the record of another folder: naming the sibling's record (which
      // does not list it), a set's record that is gone, itself, and with pairs outside.
      {"names-sibling", head3 + "primary " + sibling_tag + "\t../other\n" + own},
      {"names-gone", head3 + "primary bbbbbbbbbbbbbbbbbbbbbbbb\t../nowhere\n" + own},
      {"names-itself", head3 + "primary " + tag + "\t.\n" + own},
      {"names-gone-outside", head3 + "primary bbbbbbbbbbbbbbbbbbbbbbbb\t../nowhere\nstage ../" + staged +
                                 "outside.txt\t../outside.txt\n"},
      // The folders of the others by device, inode and birth, one finished; one naming
      // no folder of this machine, one malformed.
      {"lists-sibling-identity", head3 + "secondary " + sibling_tag + "\t../other\nfolder " + sibling_tag +
                                     " 2049 12345 1700000000.5\n" + own + "commit 1\nfinished " + sibling_tag + "\n"},
      {"names-sibling-identity", head3 + "primary " + sibling_tag + "\t../other\nfolder " + sibling_tag +
                                     " 1 1 -\n" + own},
      {"identity-malformed", head3 + "folder nothex 1 x\nfinished ../x\n" + own + "commit 1\n"},
  };
  for (const auto& [name, text] : forged) {
    std::ofstream(seed("commit-record", name + ".rec"), std::ios::binary) << text;
  }
}

// Lock files: the one a writer leaves while it holds the lock, and damaged forms.
void writeLockFiles() {
  const std::string folder = root + "/lock-file-work";
  mkdir(folder.c_str(), 0755);
  {
    ProjectLock lock(folder + "/study.zvproj", "zorvane optimize");
    std::ifstream in(ProjectLock::lock_file(folder + "/study.zvproj"), std::ios::binary);
    std::ofstream(seed("lock-file", "held.lock"), std::ios::binary) << in.rdbuf();
  }
  rmdir(folder.c_str());
  std::ofstream(seed("lock-file", "no-line-end.lock"), std::ios::binary) << "zorvane groom\thost\t12";
  std::ofstream(seed("lock-file", "tabs-after-end.lock"), std::ios::binary) << "a\nb\tc\td\n";
  std::ofstream(seed("lock-file", "empty.lock"), std::ios::binary) << "";
  std::ofstream(seed("lock-file", "bad-namespace.lock"), std::ios::binary)
      << "zorvane groom\thost\t12\nprocess started 5 after boot ab\npid namespace 12a\n";
  // What a writer of a folder leaves where the file system keeps no locks (the set's
  // anchor as its holder), and a line of a process of this host that has ended.
  std::ofstream(seed("lock-file", "folder.lock"), std::ios::binary) << "/data/study/knee.zvproj\thost\t4242\n";
  std::ofstream(seed("lock-file", "ended.lock"), std::ios::binary) << "zorvane groom\t" << hostName() << "\t999999999\n";
  // The line saying when the holder started (a forged one, one cut short), and the mark
  // of a lock file taken over in place and let go.
  std::ofstream(seed("lock-file", "started.lock"), std::ios::binary)
      << "zorvane groom\t" << hostName() << "\t1\nprocess started 12 after boot 0123abcd-0000-4000-8000-00000000cafe\n";
  std::ofstream(seed("lock-file", "started-forged.lock"), std::ios::binary)
      << "zorvane groom\thost\t12\nprocess started 1\x1b[2J after boot ../../x\n";
  std::ofstream(seed("lock-file", "started-cut.lock"), std::ios::binary) << "zorvane groom\thost\t12\nprocess started 99";
  std::ofstream(seed("lock-file", "released.lock"), std::ios::binary) << "released\n";
}

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: zorvane_fuzz_seeds <folder>\n";
    return 2;
  }
  root = argv[1];
  mkdir(root.c_str(), 0755);
  try {
    writeMeshes();
    writeImages();
    writeProjects();
    writePointLists();
    writeConstraints();
    writeParameterFiles();
    writeTransformFiles();
    writeLightProjects();
    writeSetupFilesAndReplies();
    writeNetworkTables();
    writeSettings();
    writeCommitRecords();
    writeOpenSets();
    writeLockFiles();
  } catch (const std::exception& e) {
    std::cerr << "writing seeds failed: " << e.what() << "\n";
    return 1;
  }
  for (const auto& info : fuzz::readerInfos()) {
    std::cout << root << "/" << info.name << "\n";
  }
  return 0;
}
