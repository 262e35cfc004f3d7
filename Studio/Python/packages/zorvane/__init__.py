"""Statistics of shape models for the desktop application: group p-values, the
discriminant between two groups and the network analysis of a project.

`zorvane_py` is imported when it can be: importing it registers its `Project` class in
the interpreter, which the network analysis receives from the application.
"""

from . import utils
from . import stats
from .network_analysis import NetworkAnalysis

try:
    import zorvane_py  # noqa: F401
except ImportError:
    zorvane_py = None

__all__ = ["utils", "stats", "NetworkAnalysis"]
