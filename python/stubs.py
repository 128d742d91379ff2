"""Type stubs of the compiled module with its docstrings: the stub stubgen writes is made
valid Python and every class, function, method and property in it gets the docstring of
the object it describes. (Debian's stubgen leaves docstrings out.) Used by setup.py."""
import ast
import importlib
import json
import re


def clean_stub(text):
    """The stub with every signature valid Python: a return text taken from a docstring
    that is no type becomes Any, names pybind11 gives that no module defines are mapped."""
    text = re.sub(r"(: |-> )handle\b", r"\1Any", text)
    text = re.sub(r"(: |-> )dtype\b", r"\1numpy.dtype", text)
    lines = []
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("def ") and not parses(stripped):
            line = re.sub(r"\) -> .*: \.\.\.$", ") -> Any: ...", line)
            if not parses(line.strip()):
                args = "(self, *args, **kwargs)" if "(self" in line else "(*args, **kwargs)"
                line = re.sub(r"\(.*\) -> .*: \.\.\.$", args + " -> Any: ...", line)
        elif re.match(r"^\s*\w+: ", line) and not parses(stripped):
            line = re.sub(r": .*$", ": Any", line)  # an attribute typed by a docstring text
        lines.append(line)
    text = "\n".join(lines) + "\n"
    if not re.search(r"^from typing import .*\bAny\b", text, re.M):
        text = "from typing import Any\n" + text
    return text


def parses(code):
    try:
        ast.parse(code)
        return True
    except SyntaxError:
        return False


def _own_doc(name, doc):
    """The docstring without the signature lines pybind11 puts before it."""
    if not doc:
        return ""
    lines = doc.splitlines()
    if lines and re.match(rf"^{re.escape(name)}\(.*\)", lines[0]):
        lines = lines[1:]
        while lines and not lines[0].strip():
            lines = lines[1:]
    return "\n".join(lines).strip()


def print_docstrings(module_name):
    """Prints {qualified name: docstring} of the module's classes and their members and of
    its functions as JSON (run in the interpreter that imports the compiled module)."""
    module = importlib.import_module(module_name)
    docs = {}
    for name, obj in vars(module).items():
        if isinstance(obj, type):
            docs[name] = _own_doc(name, obj.__doc__)
            for member, value in vars(obj).items():
                doc = getattr(value, "__doc__", None)
                if isinstance(value, (staticmethod, classmethod)):
                    doc = value.__func__.__doc__
                docs[f"{name}.{member}"] = _own_doc(member, doc)
        elif callable(obj):
            docs[name] = _own_doc(name, obj.__doc__)
    # object's own texts ("Initialize self. ...") describe nothing of the module
    inherited = {_own_doc(n, getattr(object, n).__doc__) for n in dir(object)}
    print(json.dumps({k: v for k, v in docs.items() if v and v not in inherited}))


def docstrings_of(text):
    """The docstrings print_docstrings printed."""
    return json.loads(text)


def _quoted(doc, indent):
    """A docstring literal of doc at indent."""
    body = doc.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    pad = " " * indent
    lines = body.splitlines()
    text = "\n".join((pad + l) if l.strip() else "" for l in lines[1:])
    return f'{pad}"""{lines[0]}' + (f"\n{text}\n{pad}" if len(lines) > 1 else "") + '"""'


def add_docstrings(text, docs):
    """The stub with the docstring of every class, function (each of its overloads) and
    property that docs names (qualified as "Class.member")."""
    out = []
    cls = None
    for line in text.splitlines():
        indent = len(line) - len(line.lstrip())
        m = re.match(r"^(\s*)class (\w+)\b.*:\s*$", line)
        if m and not indent:
            cls = m.group(2)
            out.append(line)
            if docs.get(cls):
                out.append(_quoted(docs[cls], 4))
            continue
        if not indent and line.strip():
            cls = None
        m = re.match(r"^(\s*)def (\w+)\(.*\).*: \.\.\.\s*$", line)
        if m:
            name = m.group(2) if cls is None or not indent else f"{cls}.{m.group(2)}"
            doc = docs.get(name)
            if doc:
                out.append(line[: line.rindex("...")].rstrip())
                out.append(_quoted(doc, indent + 4))
                continue
        m = re.match(r"^(\s+)(\w+): ", line)
        if m and cls is not None and docs.get(f"{cls}.{m.group(2)}"):
            out.append(line)  # an attribute (a property with a setter): its docstring after it
            out.append(_quoted(docs[f"{cls}.{m.group(2)}"], indent))
            continue
        out.append(line)
    return "\n".join(out) + "\n"


def finish_stub(text, docs):
    """clean_stub and add_docstrings; SyntaxError when the result is no valid Python (the
    build then stops)."""
    text = add_docstrings(clean_stub(text), docs)
    ast.parse(text)
    return text
