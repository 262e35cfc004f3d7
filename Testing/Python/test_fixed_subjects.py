"""New subjects join an optimized model through Optimize.SetUpOptimize: the optimized
subjects are marked fixed in the project file, and their particle files stay as they are.
The project goes to the set-up only: Run writes the particle files the set-up named and
changes nothing in the project, which the caller saves."""
import json
import os

import numpy as np
import pytest

import zorvane_py as zv

PARTICLES = 64


def groomed_ellipsoid(folder, i):
    """Groomed distance transform of ellipsoid i, its grid at (i, -0.5 i, 0.7 i), and a groomed
    transform that moves the grid's centre to the origin, as grooming's centring does;
    returns (file, transform)."""
    z, y, x = np.mgrid[0:32, 0:32, 0:32]
    inside = ((x - 15.5) / (8 + 0.15 * i)) ** 2 + ((y - 15.5) / (7 - 0.1 * i)) ** 2 + ((z - 15.5) / 6) ** 2 <= 1
    image = zv.Image(inside.astype(np.float32))
    image.setOrigin([float(i), -0.5 * i, 0.7 * i])
    image.antialias(50).computeDT(0.0)
    name = os.path.join(str(folder), "e%d_DT.nrrd" % i)
    image.write(name)
    c = image.center()
    return name, [1, 0, 0, -c[0], 0, 1, 0, -c[1], 0, 0, 1, -c[2], 0, 0, 0, 1]


def subject(folder, i):
    s = zv.Subject()
    s.set_display_name("e%d" % i)
    s.set_number_of_domains(1)
    name, transform = groomed_ellipsoid(folder, i)
    s.set_original_filenames([name])
    s.set_groomed_filenames([name])
    s.set_groomed_transforms([transform])
    return s


def optimize(project_file):
    """Optimizes the project and saves it; returns the subjects' Procrustes transforms
    before and after the run, as the project held them."""
    project = zv.Project()
    project.load(project_file)
    before = [s.get_procrustes_transforms() for s in project.get_subjects()]
    run = zv.Optimize()
    assert run.SetUpOptimize(project) is True
    assert run.Run() is True
    after = [s.get_procrustes_transforms() for s in project.get_subjects()]
    project.save(project_file)
    return before, after


def set_number_of_particles(project_file, count):
    project = zv.Project()
    project.load(project_file)
    params = project.get_parameters("optimize")
    params.set("number_of_particles", zv.Variant([count]))
    project.set_parameters("optimize", params)
    project.save(project_file)


def particle_files(project_file, count):
    with open(project_file) as f:
        rows = json.load(f)["data"][:count]
    folder = os.path.dirname(project_file)
    names = [row[key] for row in rows for key in ("local_particles_1", "world_particles_1")]
    return {name: open(os.path.join(folder, name), "rb").read() for name in names}


def test_new_subjects_start_from_the_fixed_mean_and_fixed_files_stay(tmp_path, monkeypatch):
    # A project names its files relative to its folder.
    monkeypatch.chdir(tmp_path)
    project = zv.Project()
    project.set_subjects([subject(tmp_path, i) for i in range(6)])
    params = zv.Parameters()
    for key, value in (("number_of_particles", [PARTICLES]), ("iterations_per_split", 30),
                       ("optimization_iterations", 30), ("procrustes", True), ("procrustes_interval", 10),
                       ("verbosity", 0)):
        params.set(key, zv.Variant(value))
    project.set_parameters("optimize", params)
    project_file = str(tmp_path / "study.zvproj")
    project.save(project_file)
    optimize(project_file)
    before = particle_files(project_file, 6)

    # The user marks the six fixed and adds two subjects.
    with open(project_file) as f:
        text = json.load(f)
    for row in text["data"]:
        row["fixed"] = "true"
    for i in (6, 7):
        name, transform = groomed_ellipsoid(tmp_path, i)
        text["data"].append({"name": "e%d" % i, "shape_1": os.path.basename(name),
                             "groomed_1": os.path.basename(name),
                             "alignment_1": " ".join("%f" % v for v in transform)})
    with open(project_file, "w") as f:
        json.dump(text, f)

    # More particles than the fixed subjects hold would be given to the new subjects alone.
    set_number_of_particles(project_file, 2 * PARTICLES)
    project = zv.Project()
    project.load(project_file)
    with pytest.raises(ValueError) as error:
        zv.Optimize().SetUpOptimize(project)
    assert str(error.value) == ("The fixed subjects hold %d particles, fewer than the %d of number_of_particles: "
                                "set number_of_particles to %d to add subjects to their model"
                                % (PARTICLES, 2 * PARTICLES, PARTICLES))
    set_number_of_particles(project_file, PARTICLES)

    with open(project_file) as f:
        fixed_transforms = [row.get("procrustes_1") for row in json.load(f)["data"][:6]]
    before_run, after_run = optimize(project_file)

    # The run writes no Procrustes transforms into the project: the new subjects have
    # none, the fixed keep theirs, in the project and in its saved file.
    assert after_run == before_run
    assert before_run[6:] == [[], []]
    with open(project_file) as f:
        assert [row.get("procrustes_1") for row in json.load(f)["data"][:6]] == fixed_transforms
    assert particle_files(project_file, 6) == before
    with open(project_file) as f:
        rows = json.load(f)["data"]
    world = lambda row: np.loadtxt(str(tmp_path / row["world_particles_1"]))
    mean = np.mean([world(row) for row in rows[:6]], axis=0)
    spacing = np.mean(np.sort(np.linalg.norm(mean[:, None] - mean[None], axis=2), axis=1)[:, 1])
    for row in rows[6:]:
        groomed = zv.Image(str(tmp_path / row["groomed_1"]))
        local = np.loadtxt(str(tmp_path / row["local_particles_1"]))
        assert max(abs(groomed.evaluate(list(p))) for p in local) < 0.01
        # Particle i corresponds to particle i of the fixed subjects' mean shape: on average
        # less than a particle spacing away (particles that do not correspond lie about a
        # shape's radius from their namesakes).
        assert np.mean(np.linalg.norm(world(row) - mean, axis=1)) < spacing
