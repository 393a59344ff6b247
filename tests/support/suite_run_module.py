"""The parts of suite/run (the package suite/runner), imported so that
tests can call them."""

import importlib
import os
import pkgutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_run():
    """The package runner with each of its modules imported."""
    # no __pycache__ in the work tree, as suite/run writes none
    sys.dont_write_bytecode = True
    suite = os.path.join(ROOT, "suite")
    if suite not in sys.path:
        sys.path.insert(0, suite)
    import runner
    for info in pkgutil.iter_modules(runner.__path__):
        importlib.import_module("runner." + info.name)
    return runner
