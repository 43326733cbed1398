#!/usr/bin/env python3
"""Fails when an include in src/ runs against the layering of its libraries.

Each folder of src/ is one library. A folder may include its own headers and
those of the folders below it in LAYERS; the graph must stay free of cycles.
The VST3 SDK's headers belong to the binding (vst3/) and the module entry; the
operating system's and the browsers' headers to the platform backends, and
OLE's types to the Windows backend.
"""
import pathlib
import re
import sys

# What each library may include besides itself, from the bottom up.
LAYERS = {
    "core": set(),
    "platform": {"core"},
    "platform/sim": {"platform", "core"},
    "platform/win32": {"platform", "core"},
    "platform/linux": {"platform", "core"},
    "export": {"platform", "core"},
    "webview": {"export", "platform", "core"},
    "bridge": {"webview", "platform", "core"},
    "framework": {"bridge", "platform", "core"},
    "vst3": {"framework", "bridge", "platform", "core"},
    "plugin": {"vst3", "framework", "bridge", "webview", "export", "platform", "core"},
}
# The module entry is the one file that names the concrete backends.
MODULE_ENTRY = "plugin/Vst3Module.cpp"
ENTRY_EXTRA = {"platform/win32", "platform/linux"}

SDK = re.compile(r'#\s*include\s*[<"](pluginterfaces|public\.sdk|base)/')
SYSTEM = re.compile(r'#\s*include\s*<(windows\.h|ole2\.h|objidl\.h|oleidl\.h|unknwn\.h|shlobj\.h|shellapi\.h|WebView2[^>]*|xcb/[^>]*|X11/[^>]*)>')
# COM and the OLE shapes of a file drag: only the Windows backend names them; it
# takes them from the system's headers (a hand-made copy would escape SYSTEM).
OLE = re.compile(r"\b(IUnknown|IDataObject|IDropSource|IEnumFORMATETC|FORMATETC|STGMEDIUM|DROPFILES|DVTARGETDEVICE|HGLOBAL|HRESULT)\b")
OWN = re.compile(r'#\s*include\s*"([a-z0-9]+)/([a-z0-9]+/)?[^"]*"')


def library_of(relative: pathlib.PurePosixPath) -> str:
    parts = relative.parts
    if parts[0] == "platform" and len(parts) > 2:
        return f"platform/{parts[1]}"
    return parts[0]


def included_library(match: re.Match) -> str:
    top, sub = match.group(1), match.group(2)
    if top == "platform" and sub and sub.rstrip("/") in ("sim", "win32", "linux"):
        return f"platform/{sub.rstrip('/')}"
    return top


def acyclic(layers: dict) -> bool:
    state = {}

    def visit(node):
        if state.get(node) == "open":
            return False
        if state.get(node) == "done":
            return True
        state[node] = "open"
        ok = all(visit(n) for n in layers[node])
        state[node] = "done"
        return ok

    return all(visit(n) for n in layers)


def check(src: pathlib.Path) -> list:
    faults = []
    if not acyclic(LAYERS):
        faults.append("the layering table itself has a cycle")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in"):
            continue
        relative = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        library = library_of(relative)
        if library not in LAYERS:
            faults.append(f"{relative}: folder {library} is not a known library")
            continue
        allowed = LAYERS[library] | {library}
        if str(relative) == MODULE_ENTRY:
            allowed |= ENTRY_EXTRA
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            own = OWN.match(line.strip())
            if own and included_library(own) in LAYERS and included_library(own) not in allowed:
                faults.append(f"{relative}:{number}: {library} may not include {included_library(own)}")
            if SDK.match(line.strip()) and library != "vst3" and str(relative) != MODULE_ENTRY:
                faults.append(f"{relative}:{number}: only the binding includes the VST3 SDK")
            if SYSTEM.match(line.strip()) and library not in ("platform/win32", "platform/linux"):
                faults.append(f"{relative}:{number}: only the platform backends include system headers")
            if OLE.search(line.split("//", 1)[0]) and library != "platform/win32":
                faults.append(f"{relative}:{number}: only the Windows backend names COM and OLE types")
    return faults


if __name__ == "__main__":
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    problems = check(root)
    for problem in problems:
        print(problem)
    print(f"{len(problems)} include(s) against the layering" if problems else "layering kept")
    sys.exit(1 if problems else 0)
