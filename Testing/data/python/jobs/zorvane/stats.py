import numpy as np

#: What the functions return: "columns", "vector", "raise", "string".
mode = "columns"
#: What the last call received.
received = {}
calls = 0


def _result(rows, columns):
    if mode == "raise":
        raise ValueError("the package failed")
    if mode == "string":
        return "not a matrix"
    values = np.arange(rows * columns, dtype=np.float64).reshape(rows, columns) / 8.0
    return values[:, 0] if mode == "vector" else values


def compute_pvalues_for_group_difference_studio(group1, group2, n_perm):
    global calls
    calls += 1
    received.update(group1=group1.shape, group2=group2.shape, n_perm=n_perm, n_perm_type=type(n_perm).__name__,
                    dtype=str(group1.dtype))
    return _result(group1.shape[0] // 3, 3)


def lda_loadings(group1, group2):
    global calls
    calls += 1
    received.update(group1=group1.shape, group2=group2.shape, first=group1.tolist(), second=group2.tolist())
    if mode == "raise":
        raise ValueError("the package failed")
    if mode == "string":
        return "not six matrices"
    x = np.linspace(-1.0, 1.0, 5).reshape(-1, 1)
    pdf = np.array([0.1, 0.5, 1.0, 0.5, 0.1]).reshape(-1, 1)
    # "short": the second density holds fewer values than its abscissae.
    pdf2 = pdf[:3] if mode == "short" else pdf * 2
    return x, x + 0.5, pdf, pdf2, np.array([[-0.5], [0.0]]), np.array([[0.5], [0.75], [1.0]])


class NetworkAnalysis:
    #: "columns" (10 x 2 and 12 x 3 attributes), "raise" (run raises), "string" (an attribute is text).
    mode = "columns"
    #: The last instance made.
    last = None

    def __init__(self, project):
        NetworkAnalysis.last = self
        self.project = project
        self.calls = []

    def _record(self, name, value):
        self.calls.append((name, value, type(value).__name__))

    def set_target_group(self, value):
        self._record("set_target_group", value)

    def set_target_feature(self, value):
        self._record("set_target_feature", value)

    def set_pvalue_of_interest(self, value):
        self._record("set_pvalue_of_interest", value)

    def set_pvalue_threshold(self, value):
        self._record("set_pvalue_threshold", value)

    def set_num_iterations(self, value):
        self._record("set_num_iterations", value)

    def run(self):
        self.calls.append(("run",))
        if NetworkAnalysis.mode == "raise":
            raise RuntimeError("network failed")
        self.particle_network_values = np.column_stack([np.arange(10.0), -np.ones(10)])
        self.particle_spm_values = np.column_stack([np.arange(12.0) * 2, np.ones(12), np.ones(12)])
        if NetworkAnalysis.mode == "string":
            self.particle_spm_values = "not a matrix"
