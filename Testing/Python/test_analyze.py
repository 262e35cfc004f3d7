"""Analyze over small optimized projects written by the tests through Project and Subject."""
import gc
import json

import numpy as np
import pytest

import zorvane_py as zv
from conftest import icosphere_arrays, write_particles

SUBJECTS, PARTICLES = 5, 128


def write_project(folder, domains=1):
    """SUBJECTS subjects; domain 0 of subject s a sphere of radius 10 (642 vertices)
    scaled to radii (10 + s, 10, 10 - 0.5 s) about the origin, domain 1 a smaller one
    about (30, 0, 0). PARTICLES particles on fixed vertices; world = local + (s, 0, 0).
    Written as a .zvproj (through Project for one domain) and loaded again."""
    points, faces = icosphere_arrays(3)
    stride = len(points) // PARTICLES
    rows, world = [], []
    for s in range(SUBJECTS):
        files = {"groomed": [], "local": [], "world": []}
        for d in range(domains):
            radii = np.array([10.0 + s, 10.0, 10.0 - 0.5 * s]) if d == 0 else np.array([6.0, 6.0 + 0.5 * s, 6.0])
            vertices = points * radii / 10.0 + ([0.0, 0.0, 0.0] if d == 0 else [30.0, 0.0, 0.0])
            stem = str(folder / ("s%d_d%d" % (s, d)))
            zv.Mesh(vertices, faces).write(stem + "_groomed.vtk")
            particles = vertices[::stride][:PARTICLES]
            files["groomed"].append(stem + "_groomed.vtk")
            files["local"].append(write_particles(stem + "_local.particles", particles))
            files["world"].append(write_particles(stem + "_world.particles", particles + [s, 0.0, 0.0]))
            if d == 0:
                world.append(particles + [s, 0.0, 0.0])
        rows.append(files)
    path = str(folder / "study.zvproj")
    if domains == 1:
        subjects = []
        for s, files in enumerate(rows):
            subject = zv.Subject()
            subject.set_display_name("s%d" % s)
            subject.set_groomed_filenames(files["groomed"])
            subject.set_local_particle_filenames(files["local"])
            subject.set_world_particle_filenames(files["world"])
            subjects.append(subject)
        project = zv.Project()
        project.set_subjects(subjects)
        assert project.save(path)
    else:
        # A project's domains are named by its columns: Project offers no setter for them.
        data = [dict(name="s%d" % s, **{"%s_d%d" % (column, d): files[kind][d]
                                        for kind, column in (("groomed", "groomed"), ("local", "local_particles"),
                                                             ("world", "world_particles"))
                                        for d in range(domains)})
                for s, files in enumerate(rows)]
        with open(path, "w") as f:
            json.dump({"data": data, "project": {"version": "2"}}, f)
    loaded = zv.Project()
    assert loaded.load(path)
    assert loaded.get_domain_names() == (["1"] if domains == 1 else ["d%d" % d for d in range(domains)])
    return loaded, np.array(world)


@pytest.fixture(scope="module")
def study(tmp_path_factory):
    project, world = write_project(tmp_path_factory.mktemp("study"))
    analyze = zv.Analyze(project)
    # The analysis keeps the project alive on its own.
    del project
    gc.collect()
    return analyze, world


def test_counts_and_the_mean_particles(study):
    analyze, world = study
    assert (analyze.get_num_subjects(), analyze.get_num_modes(), analyze.get_num_particles()) == (5, 4, PARTICLES)
    assert analyze.groups_active() is False
    mean = analyze.get_mean_shape_points()
    assert mean.shape == (3 * PARTICLES,) and mean.dtype == np.float64
    np.testing.assert_allclose(mean, world.mean(axis=0).reshape(-1), atol=1e-6)


def test_subject_features_outside_the_subjects_are_empty(study):
    analyze, _ = study
    for index in (SUBJECTS, -1):
        features = analyze.get_subject_features(index, "f")
        assert features.shape == (0,) and features.dtype == np.float32


def test_mean_shape_mesh(study):
    analyze, world = study
    mesh = analyze.get_mean_shape()
    assert isinstance(mesh, zv.Mesh) and mesh.numPoints() > PARTICLES
    # The warped reference surface passes through the mean particles.
    assert np.abs(mesh.center() - world.mean(axis=(0, 1))).max() < 1.0


def test_offline_analysis_file(study, tmp_path):
    analyze, _ = study
    out = tmp_path / "analysis.json"
    analyze.run_offline_analysis(str(out), 3.0, 21.0)
    document = json.loads(out.read_text())
    assert document["number_of_modes"] == 4
    assert (tmp_path / "mean_shape_0.vtk").is_file()


def test_a_folder_is_refused_as_the_offline_analysis_file(study, tmp_path):
    analyze, _ = study
    folder = tmp_path / "out"
    folder.mkdir()
    with pytest.raises(RuntimeError, match="is a folder"):
        analyze.run_offline_analysis(str(folder), 3.0, 21.0)
    assert not any(folder.iterdir())


def test_calls_the_module_cannot_express_or_with_keywords_are_refused(study, tmp_path):
    analyze, _ = study
    for call in (lambda: analyze.run_offline_analysis(outfile=str(tmp_path / "a.json"), range=3.0, steps=21.0),
                 lambda: analyze.get_subject_features(index=0, name="f"),
                 lambda: zv.Analyze(project=zv.Project()),
                 lambda: zv.Analyze(),
                 # shapes and particle sets have no Python class
                 lambda: analyze.get_shapes(),
                 lambda: analyze.get_mode_shape(0, 1.0),
                 lambda: analyze.create_shape_from_points(None)):
        with pytest.raises(TypeError):
            call()
    assert not (tmp_path / "a.json").exists()


def test_mean_shape_of_two_domains_is_the_first_domains_mesh(tmp_path):
    project, _ = write_project(tmp_path, domains=2)
    analyze = zv.Analyze(project)
    assert analyze.get_num_particles() == 2 * PARTICLES
    assert analyze.get_mean_shape_points().shape == (6 * PARTICLES,)
    mesh = analyze.get_mean_shape()
    # Domain 0 lies about x = 2, domain 1 about x = 32.
    assert abs(mesh.center()[0] - 2.0) < 1.0


def test_a_subject_whose_constraints_cannot_be_read_is_refused(tmp_path):
    """The analyze command refuses such a project; an analysis of the subjects before it
    alone would pass for the whole project."""
    project, _ = write_project(tmp_path)
    (tmp_path / "bad_constraints.json").write_text("not json")
    subjects = project.get_subjects()
    subjects[2].set_constraints_filenames([str(tmp_path / "bad_constraints.json")])
    project.set_subjects(subjects)
    with pytest.raises(RuntimeError, match="^only 2 of 5 subjects could be loaded$"):
        zv.Analyze(project)
