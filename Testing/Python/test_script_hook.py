"""The optimizer's script hook with the real module: `zorvane optimize --name params.xml`
whose "python_filename" names a script; its run(opt) gets the program's own optimizer as
a zorvane_py.Optimize. Each case starts the program: the hook's interpreter lives as long
as its process."""
import os
import subprocess

import pytest

import zorvane_py as zv

from optimize_inputs import RUN_ITERATIONS, groomed_spheres, parameter_file

MODULE_FOLDER = os.path.dirname(zv.__file__)


def probe(marker):
    """run(opt): says which folder the hook put on the path and registers a callback
    that appends one line per iteration to `marker` (only Optimize's own members)."""
    return ("import sys\n"
            "import zorvane_py\n"
            "def run(opt):\n"
            "    assert type(opt) is zorvane_py.Optimize\n"
            "    print('probe folder', repr(sys.path[1]), opt.GetParticleSystem().shape, flush=True)\n"
            "    def iteration():\n"
            "        with open(%r, 'a') as f:\n"
            "            f.write('iteration\\n')\n"
            "    opt.SetIterationCallbackFunction(iteration)\n" % str(marker))


def zorvane(args, cwd, module_on_path=True):
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    if module_on_path:
        env["PYTHONPATH"] = MODULE_FOLDER
    return subprocess.run([os.environ["ZORVANE"]] + args, cwd=str(cwd), env=env, capture_output=True, text=True,
                          timeout=300)


@pytest.fixture(scope="module")
def meshes(tmp_path_factory):
    return groomed_spheres(tmp_path_factory.mktemp("meshes"))


def hooked(folder, meshes, script):
    return parameter_file(folder / "params.xml", meshes, str(folder / "out"), python_filename=script)


def lines(path):
    return path.read_text().splitlines() if path.exists() else []


def test_callback_of_the_script_sees_every_iteration_of_the_program_run(tmp_path, meshes):
    (tmp_path / "hook.py").write_text(probe(tmp_path / "marker"))
    result = zorvane(["optimize", "--name", hooked(tmp_path, meshes, str(tmp_path / "hook.py"))], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Running Python File: hook.py" in result.stdout
    assert "probe folder %r (0, 0)" % (str(tmp_path) + "/") in result.stdout

    # The same file without its script, run from Python with a counting callback.
    calls = []
    optimize = zv.Optimize()
    assert optimize.LoadParameterFile(parameter_file(tmp_path / "plain.xml", meshes, str(tmp_path / "plain"))) is True
    optimize.SetIterationCallbackFunction(lambda: calls.append(1))
    assert optimize.Run() is True
    assert len(calls) == RUN_ITERATIONS
    assert lines(tmp_path / "marker") == ["iteration"] * len(calls)


def test_script_named_without_a_folder_is_found_in_the_current_one(tmp_path, meshes):
    (tmp_path / "run_me.py").write_text(probe(tmp_path / "marker"))
    result = zorvane(["optimize", "--name", hooked(tmp_path, meshes, "run_me.py")], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "probe folder '' (0, 0)" in result.stdout
    assert len(lines(tmp_path / "marker")) == RUN_ITERATIONS


def test_a_script_in_the_current_folder_does_not_shadow_the_named_one(tmp_path, meshes):
    # The current folder is searched first for modules: importing by name would find its probe.
    (tmp_path / "named").mkdir()
    (tmp_path / "probe.py").write_text("def run(opt):\n    raise AssertionError('the wrong script')\n")
    (tmp_path / "named" / "probe.py").write_text(probe(tmp_path / "marker"))
    result = zorvane(["optimize", "--name", hooked(tmp_path, meshes, "named/probe.py")], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "probe folder 'named/'" in result.stdout
    assert len(lines(tmp_path / "marker")) == RUN_ITERATIONS


def test_an_error_raised_by_run_fails_the_command_with_its_text(tmp_path, meshes):
    (tmp_path / "hook.py").write_text("def run(opt):\n    raise ValueError('refused by the script')\n")
    result = zorvane(["optimize", "--name", hooked(tmp_path, meshes, str(tmp_path / "hook.py"))], tmp_path)
    assert result.returncode == 1
    assert "ValueError: refused by the script" in result.stdout + result.stderr
    assert not (tmp_path / "out").exists()


def test_an_error_raised_by_the_scripts_callback_fails_the_command(tmp_path, meshes):
    (tmp_path / "hook.py").write_text(
        "def run(opt):\n"
        "    def iteration():\n"
        "        raise KeyError('from the callback')\n"
        "    opt.SetIterationCallbackFunction(iteration)\n")
    result = zorvane(["optimize", "--name", hooked(tmp_path, meshes, str(tmp_path / "hook.py"))], tmp_path)
    assert result.returncode == 1
    assert "KeyError: 'from the callback'" in result.stdout + result.stderr


def test_without_the_module_the_script_does_not_run(tmp_path, meshes):
    (tmp_path / "hook.py").write_text(probe(tmp_path / "marker"))
    result = zorvane(["optimize", "--name", hooked(tmp_path, meshes, str(tmp_path / "hook.py"))], tmp_path,
                     module_on_path=False)
    assert result.returncode == 1
    output = result.stdout + result.stderr
    assert ("Python script hook needs the zorvane_py module to pass the optimizer to run(): "
            "ModuleNotFoundError: No module named 'zorvane_py'") in output
    assert "probe folder" not in output and not (tmp_path / "marker").exists()


@pytest.mark.parametrize("name", ["missing.py", "script.txt", "folder.py"])
def test_a_missing_or_non_python_script_is_refused(tmp_path, meshes, name):
    (tmp_path / "script.txt").write_text("def run(opt):\n    pass\n")
    (tmp_path / "folder.py").mkdir()
    path = str(tmp_path / name)
    result = zorvane(["optimize", "--name", hooked(tmp_path, meshes, path)], tmp_path)
    assert result.returncode == 1
    assert "Python script not found or not a .py file: " + path in result.stdout + result.stderr
    assert "Running Python File" not in result.stdout
