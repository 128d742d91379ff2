"""The public API documents itself in numpydoc form (Parameters, Returns, Raises), and the
type stubs of the compiled module carry those docstrings."""

import ast
import importlib.util
import inspect
import re
import subprocess
import sys

import pytest

import veltrano
import veltrano.dask
from conftest import SOURCE_DIR

def section(doc, name):
    return re.search(rf"^\s*{name}\n\s*{'-' * len(name)}\s*$", doc or "", re.M) is not None


def compiled_signature(doc, name):
    """(parameter text, return text) of pybind11's signature line."""
    m = re.match(rf"^{re.escape(name)}\((.*)\) -> (.*)$", (doc or "").splitlines()[0])
    assert m, f"{name}: no signature line in {doc!r}"
    params = [p for p in m.group(1).split(", ") if p and not p.startswith("self")]
    return params, m.group(2)


def public_callables():
    """(qualified name, function object, parameters?, returns?) of every public function
    and method of the package (compiled or not), dunders left out."""
    found = []
    modules = [(veltrano, veltrano.__all__), (veltrano.dask, veltrano.dask.__all__)]
    for module, names in modules:
        for name in names:
            obj = getattr(module, name)
            members = [(name, obj)]
            if isinstance(obj, type):
                members = [(f"{name}.{m}", getattr(obj, m)) for m, v in vars(obj).items()
                           if not m.startswith("_") and not isinstance(v, property)
                           and callable(getattr(obj, m))]
            for qual, f in members:
                if inspect.isfunction(f) or inspect.ismethod(f):
                    params = [p for p in inspect.signature(f).parameters if p != "self"]
                    found.append((qual, f, bool(params), True))
                elif callable(f):
                    params, ret = compiled_signature(f.__doc__, qual.split(".")[-1])
                    found.append((qual, f, bool(params), ret != "None"))
    return found


CALLABLES = public_callables()


@pytest.mark.parametrize("name,f,params,returns", CALLABLES, ids=[c[0] for c in CALLABLES])
def test_public_functions_have_numpydoc_sections(name, f, params, returns):
    doc = f.__doc__
    if params:
        assert section(doc, "Parameters"), name
    if returns:
        assert section(doc, "Returns"), name


def public_properties():
    for name in veltrano.__all__:
        obj = getattr(veltrano, name)
        if isinstance(obj, type):
            for m, v in vars(obj).items():
                if isinstance(v, property) and not m.startswith("_"):
                    yield f"{name}.{m}", v


PROPERTIES = list(public_properties())


@pytest.mark.parametrize("name,prop", PROPERTIES, ids=[p[0] for p in PROPERTIES])
def test_properties_start_with_their_type(name, prop):
    assert re.match(r"^[\w.]+: \S", prop.__doc__ or ""), f"{name}: {prop.__doc__!r}"


def test_classes_document_their_constructor_parameters():
    for cls in (veltrano.MetaData, veltrano.EmissionDB):
        assert section(cls.__doc__, "Parameters"), cls
    for name in veltrano.__all__:
        obj = getattr(veltrano, name)
        if isinstance(obj, type):
            assert (obj.__doc__ or "").strip(), name


def load_stub_tools():
    spec = importlib.util.spec_from_file_location("stubs", SOURCE_DIR / "python" / "stubs.py")
    tools = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tools)
    return tools


def test_stubs_carry_the_docstrings(tmp_path):
    pytest.importorskip("mypy.stubgen")
    tools = load_stub_tools()
    subprocess.run([sys.executable, "-c", "from mypy.stubgen import main; main()", "-q", "-p",
                    "veltrano._veltrano", "-o", str(tmp_path)], check=True)
    docs = subprocess.run(
        [sys.executable, "-c", f"import sys; sys.path.append({str(SOURCE_DIR / 'python')!r}); "
         "import stubs; stubs.print_docstrings('veltrano._veltrano')"],
        check=True, capture_output=True, text=True).stdout
    stub = tools.finish_stub((tmp_path / "veltrano" / "_veltrano.pyi").read_text(),
                             tools.docstrings_of(docs))
    tree = ast.parse(stub)
    documented = {}
    for node in ast.walk(tree):
        if isinstance(node, ast.ClassDef):
            documented[node.name] = ast.get_docstring(node)
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    documented[f"{node.name}.{item.name}"] = ast.get_docstring(item)
        elif isinstance(node, ast.FunctionDef) and node in tree.body:
            documented[node.name] = ast.get_docstring(node)
    compiled = veltrano._veltrano
    assert documented["open_cube"] == tools._own_doc("open_cube", compiled.open_cube.__doc__)
    assert "Pass x and y by keyword" in documented["Cube.spectrum"]
    assert documented["Cube.wavelengths"].startswith("numpy.ndarray: ")
    assert "Parameters\n----------" in documented["MetaData.load"]
    for name in ("Cube", "MetaData", "Particles", "SpectraCollection", "analyse_particles",
                 "classify", "descriptor_map", "element_map", "Particles.export_csv"):
        assert documented[name], name
    # A settable property is an attribute in the stub, its docstring the string after it.
    assert re.search(r'^    wavelengths: .*\n    """numpy\.ndarray: ', stub, re.M)
