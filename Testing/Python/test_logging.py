"""One logging facility per process: what the module logs from a script that the program
runs reaches the logging callbacks the program installed (the module and the program
share the libraries, so there is one `Logging` between them)."""
import os
import subprocess

import zorvane_py as zv

from optimize_inputs import groomed_spheres, parameter_file

MODULE_FOLDER = os.path.dirname(zv.__file__)

# A warp built from particles holding a NaN fails, and the warper logs it as an error.
SCRIPT = """\
import numpy as np
import zorvane_py

def run(opt):
    mesh = zorvane_py.Mesh(%r)
    particles = mesh.points()[::8].copy()
    warper = zorvane_py.MeshWarper()
    assert warper.generateWarp(mesh, particles)
    particles[0, 0] = np.nan
    try:
        warper.buildMesh(particles)
    except ValueError:
        pass
    print('script done', flush=True)
"""


def test_an_error_logged_by_the_module_in_a_script_reaches_the_programs_error_callback(tmp_path):
    meshes = groomed_spheres(tmp_path)
    (tmp_path / "hook.py").write_text(SCRIPT % meshes[0])
    params = parameter_file(tmp_path / "params.xml", meshes, str(tmp_path / "out"),
                            python_filename=str(tmp_path / "hook.py"))
    env = dict(os.environ, PYTHONPATH=MODULE_FOLDER)
    # --xmlconsole installs the program's error callback: one XML element per error.
    result = subprocess.run([os.environ["ZORVANE"], "optimize", "--name", params, "--xmlconsole"], cwd=str(tmp_path),
                            env=env, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "script done" in result.stdout
    assert "<xml><error>Reconstruction failed. NaN detected in mesh.</error></xml>" in result.stdout
