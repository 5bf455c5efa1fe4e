"""The package's type hints: every public function of its modules states the
types of its parameters and of its result, and py.typed tells type checkers
to read them (PEP 561)."""

import importlib
import inspect
import pathlib

import pytest

import korvex_fsc

MODULES = ["korvex_fsc.fscfile", "korvex_fsc.fromsklearn", "korvex_fsc.convert"]


def public_functions():
    for name in MODULES:
        module = importlib.import_module(name)
        for fname, f in inspect.getmembers(module, inspect.isfunction):
            if not fname.startswith("_") and f.__module__ == name:
                yield "%s.%s" % (name, fname), f
        for cname, cls in inspect.getmembers(module, inspect.isclass):
            if cls.__module__ != name or cname.startswith("_"):
                continue
            for fname, f in vars(cls).items():
                if inspect.isfunction(f) and not fname.startswith("_"):
                    yield "%s.%s.%s" % (name, cname, fname), f


FUNCTIONS = dict(public_functions())


def test_there_are_public_functions_to_check():
    # The package's own list names functions of these modules.
    assert {"korvex_fsc.fscfile.read_fsc", "korvex_fsc.fscfile.write_fsc",
            "korvex_fsc.fromsklearn.write_sklearn", "korvex_fsc.convert.convert",
            "korvex_fsc.convert.main"} <= set(FUNCTIONS)


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_public_function_is_annotated(name):
    signature = inspect.signature(FUNCTIONS[name])
    bare = [p.name for p in signature.parameters.values()
            if p.annotation is inspect.Parameter.empty and p.name not in ("self", "cls")]
    assert not bare, "%s: parameters without a type: %s" % (name, ", ".join(bare))
    assert signature.return_annotation is not inspect.Signature.empty, \
        "%s: no type of its result" % name


def test_the_package_says_it_is_typed():
    assert (pathlib.Path(korvex_fsc.__file__).parent / "py.typed").is_file()
