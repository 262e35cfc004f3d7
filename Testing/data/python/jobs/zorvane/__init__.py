"""A stand-in for the statistics package in the Python jobs' tests: its functions return
what the test chose in `stats.mode` / `NetworkAnalysis.mode` and record what they got."""
from . import utils
from . import stats
from .stats import NetworkAnalysis

try:
    import zorvane_py  # noqa: F401  registers Project
except ImportError:
    zorvane_py = None
