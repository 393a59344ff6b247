"""suite/run loaded as a module, so that tests can call its parts."""

import importlib.machinery
import importlib.util
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load_run():
    loader = importlib.machinery.SourceFileLoader("suite_run", os.path.join(ROOT, "suite", "run"))
    spec = importlib.util.spec_from_loader("suite_run", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    return mod
