"""Optimize: the parameter file and project set-ups, the iteration callback on real runs
(its exceptions leave Run unchanged), the particle system as a copy, and a script file
named inside Python, which runs in this interpreter."""
import os
import re
import socket
import subprocess
import sys
import types

import numpy as np
import pytest

import zorvane_py as zv

from optimize_inputs import RUN_ITERATIONS, groomed_spheres, parameter_file, sphere_project


@pytest.fixture
def xml_run(tmp_path):
    """A loaded optimizer of three groomed spheres, not run yet."""
    meshes = groomed_spheres(tmp_path)
    optimize = zv.Optimize()
    assert optimize.LoadParameterFile(parameter_file(tmp_path / "run.xml", meshes, str(tmp_path / "out"))) is True
    return optimize


def counter(raise_at=None, error=None):
    calls = []

    def callback():
        calls.append(len(calls) + 1)
        if len(calls) == raise_at:
            raise error

    return calls, callback


def test_missing_parameter_file_reports_on_stderr(tmp_path, capfd):
    optimize = zv.Optimize()
    assert optimize.LoadParameterFile(str(tmp_path / "missing.xml")) is False
    err = capfd.readouterr().err
    assert "Could not parse XML" in err and "Error reading parameter file\n" in err
    assert err.index("Could not parse XML") < err.index("Error reading parameter file")


def test_members_and_arguments_refused_by_the_binding():
    assert [name for name in dir(zv.Optimize) if not name.startswith("_")] == [
        "GetParticleSystem", "LoadParameterFile", "Run", "SetIterationCallbackFunction", "SetUpOptimize"]
    optimize = zv.Optimize()
    for call in (lambda: optimize.LoadParameterFile(filename="run.xml"),  # positional only
                 lambda: optimize.SetUpOptimize("spheres.zvproj"),        # a Project, not a name
                 lambda: optimize.SetUpOptimize(None),
                 lambda: optimize.SetUpOptimize(project=zv.Project()),
                 lambda: optimize.SetIterationCallbackFunction(3),
                 lambda: optimize.SetIterationCallbackFunction(f=lambda: None)):
        with pytest.raises(TypeError):
            call()


def test_set_up_from_a_project(tmp_path):
    with pytest.raises(ValueError, match="^No subjects to optimize$"):
        zv.Optimize().SetUpOptimize(projectFile=zv.Project())

    ungroomed = zv.Subject()
    ungroomed.set_number_of_domains(1)
    project = zv.Project()
    project.set_subjects([ungroomed])
    with pytest.raises(ValueError, match="^No groomed inputs for optimization$"):
        zv.Optimize().SetUpOptimize(project)

    project = sphere_project(tmp_path)
    optimize = zv.Optimize()
    assert optimize.SetUpOptimize(projectFile=project) is True
    # The optimizer shares the project; the Python object stays usable beside it.
    assert project.get_number_of_subjects() == 3


def test_callback_runs_once_per_iteration_and_none_removes_it(xml_run):
    assert xml_run.GetParticleSystem().shape == (0, 0)
    calls, callback = counter()
    xml_run.SetIterationCallbackFunction(callback)
    assert xml_run.Run() is True
    assert len(calls) == RUN_ITERATIONS
    # Neither normals nor field attributes: the general shape matrix receives nothing.
    assert xml_run.GetParticleSystem().shape == (0, 0)

    xml_run.SetIterationCallbackFunction(None)
    assert xml_run.Run() is True
    assert len(calls) == RUN_ITERATIONS


@pytest.mark.parametrize("error", [RuntimeError("stopped by the callback"), KeyError("missing")])
def test_an_exception_of_the_callback_ends_run_unchanged(xml_run, error):
    calls, callback = counter(raise_at=3, error=error)
    xml_run.SetIterationCallbackFunction(callback)
    with pytest.raises(type(error)) as raised:
        xml_run.Run()
    assert raised.value is error
    assert len(calls) == 3


# What a compute node lacks: VTK's OpenGL and interaction modules, OpenGL, X11, Qt's GUI.
DISPLAY_LIBRARIES = re.compile(r"/(libGL\.|libGLX|libOpenGL|libGLEW|libX11|libxcb|libQt5Gui|libQt5Widgets"
                               r"|libvtkRendering\w*OpenGL|libvtkRenderingUI|libvtkInteraction|libvtkGUISupportQt"
                               r"|libzorvane_optimize_view)")


def test_the_module_and_a_run_load_no_display_library(tmp_path):
    """In a fresh interpreter: importing the module and running an optimization loads none
    of them (the visualizer's window is loaded only when a parameter file asks for it)."""
    script = """
import sys
sys.path.insert(0, sys.argv[1])
import zorvane_py as zv
from optimize_inputs import groomed_spheres, parameter_file
meshes = groomed_spheres(sys.argv[2])
optimize = zv.Optimize()
assert optimize.LoadParameterFile(parameter_file(sys.argv[2] + "/run.xml", meshes, sys.argv[2] + "/out"))
assert optimize.Run()
print(open("/proc/self/maps").read())
"""
    run = subprocess.run([sys.executable, "-c", script, os.path.dirname(os.path.abspath(__file__)), str(tmp_path)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    loaded = sorted({line.split()[-1] for line in run.stdout.splitlines() if DISPLAY_LIBRARIES.search(line)})
    assert loaded == []
    assert "libzorvane_optimize.so" in run.stdout


def test_the_visualizers_library_is_found_after_the_script_changes_its_folder(tmp_path):
    """The libraries found through a relative folder in LD_LIBRARY_PATH: the visualizer's library
    was looked for under that relative name from the folder the script had changed to when the
    visualizer first drew, and "cannot be loaded". It is found beside the optimizer's library
    (and, without a display, says so)."""
    module_folder = os.path.dirname(os.path.abspath(zv.__file__))
    lib = tmp_path / "lib"
    lib.mkdir()
    for name in os.listdir(module_folder):
        if name.startswith(("libzorvane_", "zorvane_py")) and ".so" in name:
            os.symlink(os.path.join(module_folder, name), str(lib / name))
    work = tmp_path / "work"
    work.mkdir()
    script = """
import os, sys
sys.path.insert(0, sys.argv[1])
import zorvane_py as zv
from optimize_inputs import groomed_spheres, parameter_file
work = os.path.abspath(sys.argv[2])
xml = parameter_file(os.path.join(work, "run.xml"), groomed_spheres(work), os.path.join(work, "out"))
with open(xml, "a") as f:
    f.write("<visualizer_enable>\\n1\\n</visualizer_enable>\\n")
os.chdir(work)
optimize = zv.Optimize()
assert optimize.LoadParameterFile(xml)
assert optimize.Run()
"""
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"LD_LIBRARY_PATH": "lib", "PYTHONPATH": "lib"})
    run = subprocess.run([sys.executable, "-c", script, os.path.dirname(os.path.abspath(__file__)), "work"],
                         capture_output=True, text=True, cwd=str(tmp_path), env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    said = run.stdout + run.stderr
    assert "No display is available: the optimization runs without the visualizer" in said, said
    assert "cannot be loaded" not in said, said


def test_particle_system_with_normals_is_a_copy_with_one_column_per_shape(tmp_path):
    optimize = zv.Optimize()
    assert optimize.SetUpOptimize(sphere_project(tmp_path, use_normals=True)) is True
    assert optimize.Run() is True
    first = optimize.GetParticleSystem()
    assert first.dtype == np.float64 and first.flags.f_contiguous
    # Per particle: position and normal.
    assert first.shape == (32 * 6, 3)
    assert np.all(np.isfinite(first)) and np.any(first != 0)
    kept = first.copy()
    first[:] = 0
    assert np.array_equal(optimize.GetParticleSystem(), kept)


@pytest.fixture
def script_probe(monkeypatch):
    """A module the scripts import to report to the test."""
    probe = types.ModuleType("script_probe")
    probe.runs = []
    probe.iterations = 0
    monkeypatch.setitem(sys.modules, "script_probe", probe)
    return probe


def scripted_run(tmp_path, body):
    script = tmp_path / "hook.py"
    script.write_text("import script_probe\n" + body)
    optimize = zv.Optimize()
    name = parameter_file(tmp_path / "run.xml", groomed_spheres(tmp_path), str(tmp_path / "out"),
                          python_filename=str(script))
    assert optimize.LoadParameterFile(name) is True
    return optimize


def test_a_script_file_runs_in_this_interpreter_with_the_optimizer_itself(tmp_path, script_probe):
    optimize = scripted_run(tmp_path, "def run(opt):\n"
                                      "    script_probe.runs.append(opt)\n"
                                      "    def iteration():\n"
                                      "        script_probe.iterations += 1\n"
                                      "    opt.SetIterationCallbackFunction(iteration)\n")
    assert optimize.Run() is True
    assert len(script_probe.runs) == 1 and script_probe.runs[0] is optimize
    assert script_probe.iterations == RUN_ITERATIONS


def test_an_error_of_the_script_leaves_run_before_the_optimization(tmp_path, script_probe):
    optimize = scripted_run(tmp_path, "def run(opt):\n    raise ValueError('refused by the script')\n")
    with pytest.raises(ValueError, match="^refused by the script$"):
        optimize.Run()
    assert not (tmp_path / "out").exists()


def test_a_run_killed_in_its_commit_is_completed_when_the_project_is_loaded(tmp_path, capfd):
    # A project with the result of a first run, saved; a second run asks for fewer
    # particles and is killed after the first rename of its commit.
    project = sphere_project(tmp_path)
    optimize = zv.Optimize()
    assert optimize.SetUpOptimize(project) is True and optimize.Run() is True
    name = str(tmp_path / "spheres.zvproj")
    assert project.save(name) is True
    child = stopped_in_commit(tmp_path, name, 8, 2)
    child.kill()
    child.wait()
    capfd.readouterr()

    loaded = zv.Project()
    assert loaded.load(name) is True
    assert ": its new files are all in place" in capfd.readouterr().out
    folder = tmp_path / "spheres_particles"
    # The killed run's lock file of the folder may stay: its lock went with the process.
    assert not [p.name for p in folder.iterdir() if p.name.startswith(".") and not p.name.startswith(".zvlock.")]
    files = sorted(p.name for p in folder.iterdir() if p.name.endswith(".particles"))
    assert len(files) == 6
    for f in files:
        assert len((folder / f).read_text().splitlines()) == 8, f


# A script's run of a project to a number of particles; it loads the project, says so on
# its standard output and waits for a line on its standard input before it runs.
RERUN = ("import sys\nimport zorvane_py as zv\n"
         "p = zv.Project()\np.load(sys.argv[1])\n"
         "params = p.get_parameters('optimize')\nparams.set('number_of_particles', zv.Variant([int(sys.argv[2])]))\n"
         "p.set_parameters('optimize', params)\n"
         "sys.stdout.write('loaded\\n')\nsys.stdout.flush()\nsys.stdin.readline()\n"
         "o = zv.Optimize()\no.SetUpOptimize(p)\no.Run()\n")


class ScriptRun:
    """RERUN of the project `name` to `particles` particles in a process of its own, which
    stops itself (alive) at `point` of its commit; `run` lets it go from the load on."""

    def __init__(self, tmp_path, name, particles, point):
        script = tmp_path / "rerun.py"
        script.write_text(RERUN)
        self.child = subprocess.Popen([sys.executable, str(script), name, str(particles)], cwd=str(tmp_path),
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      env=dict(os.environ, LD_PRELOAD=os.environ["ZV_STOP_HOOK"],
                                               ZV_TEST_STOP_IN_COMMIT=str(point)))
        assert self.child.stdout.readline() == b"loaded\n"

    def run(self):
        self.child.stdin.write(b"go\n")
        self.child.stdin.flush()
        _, status = os.waitpid(self.child.pid, os.WUNTRACED)
        assert os.WIFSTOPPED(status)

    def kill(self):
        self.child.kill()
        self.child.wait()


def stopped_in_commit(tmp_path, name, particles, point):
    run = ScriptRun(tmp_path, name, particles, point)
    run.run()
    return run.child


def command_line_run_killed_past_its_commit_point(tmp_path, name):
    """Runs `zorvane optimize` of the project `name` and kills it after its commit point,
    before its first rename: its record says that its new files are the project's."""
    child = subprocess.Popen([os.environ["ZORVANE"], "optimize", "--name", name], cwd=str(tmp_path),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=dict(os.environ, LD_PRELOAD=os.environ["ZV_STOP_HOOK"], ZV_TEST_STOP_IN_COMMIT="1"))
    _, status = os.waitpid(child.pid, os.WUNTRACED)
    assert os.WIFSTOPPED(status)
    child.kill()
    child.wait()


def particle_counts(folder):
    return {p.name: len(p.read_text().splitlines()) for p in folder.iterdir()
            if p.name.endswith(".particles") and not p.name.startswith(".")}


def test_writers_of_a_project_are_refused_while_a_run_commits_and_a_reader_says_so(tmp_path, capfd):
    project = sphere_project(tmp_path)
    optimize = zv.Optimize()
    assert optimize.SetUpOptimize(project) is True and optimize.Run() is True
    name = str(tmp_path / "spheres.zvproj")
    assert project.save(name) is True
    child = stopped_in_commit(tmp_path, name, 8, 2)
    try:
        busy = ("^Another run or save of %s is going \\(zorvane_py optimize, process %d on %s\\); "
                "try again when it ends$" % (re.escape(name), child.pid, re.escape(socket.gethostname())))
        with pytest.raises(RuntimeError, match=busy):
            project.save(name)
        optimize = zv.Optimize()
        assert optimize.SetUpOptimize(project) is True
        with pytest.raises(RuntimeError, match=busy):
            optimize.Run()
        with pytest.raises(RuntimeError, match="^A save of .* is putting its new files in place \\(process %d on "
                                               % child.pid):
            zv.Project().load(name)
    finally:
        child.kill()
        child.wait()
    capfd.readouterr()
    assert zv.Project().load(name) is True
    assert ": its new files are all in place" in capfd.readouterr().out
    counts = particle_counts(tmp_path / "spheres_particles")
    assert len(counts) == 6 and set(counts.values()) == {8}


def test_a_commit_ended_after_its_commit_point_never_takes_a_later_runs_files(tmp_path, capfd):
    # The command-line run (16 particles) ends after its commit point, before its renames;
    # a script's run (8 particles) of the same particle files is stopped before its own
    # commit point. An open of the project meanwhile, and after the script's run is
    # killed, finds the command-line run's result, whole.
    project = sphere_project(tmp_path)
    name = str(tmp_path / "spheres.zvproj")
    params = project.get_parameters("optimize")
    params.set("number_of_particles", zv.Variant([16]))
    project.set_parameters("optimize", params)
    assert project.save(name) is True
    # The script's run has read the project before the command-line run ends.
    script_run = ScriptRun(tmp_path, name, 8, 0)
    command_line_run_killed_past_its_commit_point(tmp_path, name)

    folder = tmp_path / "spheres_particles"
    try:
        script_run.run()
        capfd.readouterr()
        assert zv.Project().load(name) is True
        assert set(particle_counts(folder).values()) == {16}
        # The script's run's files, staged under names of its own, are still its own.
        staged = [p for p in folder.iterdir() if p.name.startswith(".running.")]
        assert len(staged) == 6 and {len(p.read_text().splitlines()) for p in staged} == {8}
    finally:
        script_run.kill()
    capfd.readouterr()
    assert zv.Project().load(name) is True
    assert ": it was undone, the earlier files are all kept" in capfd.readouterr().out
    counts = particle_counts(folder)
    assert len(counts) == 6 and set(counts.values()) == {16}
    assert not [p.name for p in folder.iterdir() if p.name.startswith(".") and not p.name.startswith(".zvlock.")]


def test_a_scripts_save_after_a_run_ended_past_its_commit_point_is_kept(tmp_path, capfd):
    # The command-line run ends after its commit point, before its renames: its record
    # says that its new files are the project's. A script that loaded the project before
    # renames a subject and saves: the save completes that commit first, so that the next
    # open keeps the script's name instead of rolling the run's project file over it.
    project = sphere_project(tmp_path)
    name = str(tmp_path / "spheres.zvproj")
    assert project.save(name) is True
    script = zv.Project()
    assert script.load(name) is True
    command_line_run_killed_past_its_commit_point(tmp_path, name)

    subjects = script.get_subjects()
    subjects[0].set_display_name("renamed")
    script.set_subjects(subjects)
    capfd.readouterr()
    assert script.save(name) is True
    assert ": its new files are all in place" in capfd.readouterr().out
    loaded = zv.Project()
    assert loaded.load(name) is True
    assert [s.get_display_name() for s in loaded.get_subjects()] == ["renamed", "sphere1", "sphere2"]
    counts = particle_counts(tmp_path / "spheres_particles")
    assert len(counts) == 6 and set(counts.values()) == {32}
    assert not [p.name for p in tmp_path.rglob(".*") if not p.name.startswith(".zvlock.")]


def test_a_project_whose_interrupted_save_cannot_be_completed_is_never_returned_as_loaded(tmp_path, capfd):
    # The command-line run is killed past its commit point; its particle folder is then
    # away (a disk not mounted). The load says why and what to do instead of returning the
    # project, whose files would be a mix of two runs; with the folder back it loads whole.
    project = sphere_project(tmp_path)
    name = str(tmp_path / "spheres.zvproj")
    assert project.save(name) is True
    command_line_run_killed_past_its_commit_point(tmp_path, name)
    folder = tmp_path / "spheres_particles"
    folder.rename(tmp_path / "away")
    with pytest.raises(RuntimeError, match="^An interrupted save of %s could not be completed: %s is not there: "
                                           "mount it or put it back" % (re.escape(name), re.escape(str(folder)))):
        zv.Project().load(name)
    (tmp_path / "away").rename(folder)
    capfd.readouterr()
    assert zv.Project().load(name) is True
    assert ": its new files are all in place" in capfd.readouterr().out
    assert len(particle_counts(folder)) == 6
