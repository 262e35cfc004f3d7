"""Inputs of small optimization runs for the tests of Optimize and of the script hook:
groomed sphere meshes, a legacy XML parameter file naming them, a project of them."""
import os
import xml.sax.saxutils

import zorvane_py as zv

from conftest import sphere_mesh

RADII = (10.0, 11.0, 12.0)
PARTICLES = 32
ITERATIONS_PER_SPLIT = 10
OPTIMIZATION_ITERATIONS = 20
# The run splits one particle per domain until it reaches the target: log2(32) splits of
# ITERATIONS_PER_SPLIT iterations each, then the optimization phase.
RUN_ITERATIONS = 5 * ITERATIONS_PER_SPLIT + OPTIMIZATION_ITERATIONS


def groomed_spheres(folder, radii=RADII):
    """Writes one icosphere (162 vertices) per radius as a legacy VTK file in `folder`;
    returns the absolute file names."""
    names = []
    for radius in radii:
        name = os.path.join(str(folder), "sphere_%g.vtk" % radius)
        sphere_mesh(2, radius).write(name)
        names.append(name)
    return names


def parameter_file(path, meshes, output_dir, python_filename=None):
    """Writes a legacy XML parameter file for a quiet run of `meshes` to PARTICLES
    particles; returns its name."""
    text = lambda value: xml.sax.saxutils.escape(str(value))
    elements = [
        ("domain_type", "mesh"),
        ("number_of_particles", PARTICLES),
        ("iterations_per_split", ITERATIONS_PER_SPLIT),
        ("optimization_iterations", OPTIMIZATION_ITERATIONS),
        ("verbosity", 0),
        ("output_dir", output_dir),
        ("inputs", "\n".join(meshes)),
    ]
    if python_filename is not None:
        elements.append(("python_filename", python_filename))
    with open(str(path), "w") as f:
        f.write('<?xml version="1.0" ?>\n')
        for key, value in elements:
            f.write("<%s>\n%s\n</%s>\n" % (key, text(value), key))
    return str(path)


def sphere_project(folder, use_normals=False):
    """A project of the groomed spheres in `folder` with a quick "optimize" group; its file
    name (not saved) puts the run's output under `folder`."""
    subjects = []
    for i, mesh in enumerate(groomed_spheres(folder)):
        s = zv.Subject()
        s.set_display_name("sphere%d" % i)
        s.set_number_of_domains(1)
        s.set_original_filenames([mesh])
        s.set_groomed_filenames([mesh])
        subjects.append(s)
    project = zv.Project()
    project.set_subjects(subjects)
    project.set_filename(os.path.join(str(folder), "spheres.zvproj"))
    params = zv.Parameters()
    for key, value in (("number_of_particles", [PARTICLES]), ("iterations_per_split", ITERATIONS_PER_SPLIT),
                       ("optimization_iterations", OPTIMIZATION_ITERATIONS), ("verbosity", 0),
                       ("use_normals", [use_normals])):
        params.set(key, zv.Variant(value))
    project.set_parameters("optimize", params)
    return project
