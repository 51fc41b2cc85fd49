#!/usr/bin/env python3
"""bundle_page.py UI_DIR OUT_DIR: the page as the app ships it.

Copies every file of UI_DIR into OUT_DIR, except that index.html's module entry and its
modulepreload links become one classic script, OUT_DIR/bundle.js, holding the entry and every
module it imports: loaded at the end of the body and preloaded from the head. The window then
fetches and links no modules before the first screen can draw, and draws once instead of
painting the bare markup first. The script is a file of its own, not inline: the page's
Content-Security-Policy runs no inline script.

Only the module forms the page uses are understood: named imports from relative paths,
`import('./x.js')`, and `export` before a function, class or variable declaration. Anything
else fails the build rather than shipping a page that breaks at run time.
"""

import posixpath
import re
import shutil
import sys
from pathlib import Path

ENTRY = re.compile(r'\s*<script type="module" src="([^"]+)"></script>')
PRELOAD = re.compile(r'\s*<link rel="modulepreload"[^>]*>')
STATIC_IMPORT = re.compile(r"^import\s*\{([^}]*)\}\s*from\s*'(\.\.?/[^']+)';[ \t]*$", re.M)
BARE_IMPORT = re.compile(r"^import\s*'(\.\.?/[^']+)';[ \t]*$", re.M)
ANY_IMPORT = re.compile(r"^import\b(?!\s*\()", re.M)
DYNAMIC_IMPORT = re.compile(r"\bimport\(\s*'(\.\.?/[^']+)'\s*\)")
EXPORT_DECLARATION = re.compile(
    r"^export\s+((?:async\s+)?function\*?|class|const)\s+([A-Za-z_$][\w$]*)", re.M
)
ANY_EXPORT = re.compile(r"^export\b", re.M)
NAME = re.compile(r"^[A-Za-z_$][\w$]*$")
BUNDLE = "bundle.js"


class BundleError(Exception):
    pass


def module_variable(path):
    return "__module_" + re.sub(r"[^\w$]", "_", path.with_suffix("").as_posix())


def resolve(importer, specifier):
    return posixpath.normpath(posixpath.join(importer.parent.as_posix(), specifier))


def import_bindings(names, importer):
    """`a, b as c` as a destructuring list `a, b: c`."""
    bindings = []
    for part in filter(None, (p.strip() for p in names.split(","))):
        pieces = part.split()
        if len(pieces) == 1 and NAME.match(pieces[0]):
            bindings.append(pieces[0])
        elif len(pieces) == 3 and pieces[1] == "as" and NAME.match(pieces[0]) and NAME.match(pieces[2]):
            bindings.append(f"{pieces[0]}: {pieces[2]}")
        else:
            raise BundleError(f"{importer}: cannot bundle the import of `{part}`")
    return ", ".join(bindings)


class Module:
    def __init__(self, root, path):
        self.path = Path(path)
        try:
            source = (root / self.path).read_text(encoding="utf-8")
        except OSError as error:
            raise BundleError(f"cannot read {self.path}: {error.strerror}") from None
        if "import.meta" in source:
            raise BundleError(f"{self.path}: import.meta has no meaning in a bundle")
        self.imports = []  # (module path, destructuring list or None)
        self.dependencies = []

        def take_static(match):
            target = resolve(self.path, match.group(2))
            self.imports.append((target, import_bindings(match.group(1), self.path)))
            return ""

        def take_bare(match):
            self.imports.append((resolve(self.path, match.group(1)), None))
            return ""

        def take_dynamic(match):
            target = resolve(self.path, match.group(1))
            self.dependencies.append(target)
            return f"Promise.resolve({module_variable(Path(target))})"

        source = STATIC_IMPORT.sub(take_static, source)
        source = BARE_IMPORT.sub(take_bare, source)
        if ANY_IMPORT.search(source):
            raise BundleError(f"{self.path}: an import form the bundler does not know")
        source = DYNAMIC_IMPORT.sub(take_dynamic, source)
        self.exports = [m.group(2) for m in EXPORT_DECLARATION.finditer(source)]
        source = EXPORT_DECLARATION.sub(lambda m: f"{m.group(1)} {m.group(2)}", source)
        if ANY_EXPORT.search(source):
            raise BundleError(f"{self.path}: an export form the bundler does not know")
        self.body = source
        self.dependencies = [target for target, _ in self.imports] + self.dependencies

    def wrapped(self):
        lines = [f"// {self.path.as_posix()}", f"const {module_variable(self.path)} = (() => {{"]
        for target, bindings in self.imports:
            if bindings:
                lines.append(f"const {{ {bindings} }} = {module_variable(Path(target))};")
        lines.append(self.body.strip("\n"))
        lines.append(f"return Object.freeze({{ {', '.join(self.exports)} }});")
        lines.append("})();")
        return "\n".join(lines)


def ordered_modules(root, entry):
    """Every module reachable from entry, each after the modules it imports."""
    done = {}
    visiting = []

    def visit(path):
        if path in done:
            return
        if path in visiting:
            raise BundleError("import cycle: " + " -> ".join(visiting + [path]))
        visiting.append(path)
        module = Module(root, path)
        for dependency in module.dependencies:
            visit(dependency)
        visiting.pop()
        done[path] = module

    visit(Path(entry).as_posix())
    return list(done.values())


def bundle(root, entry):
    parts = [m.wrapped() for m in ordered_modules(root, entry)]
    return "(() => {\n'use strict';\n" + "\n".join(parts) + "\n})();\n"


def bundled_index(root, html):
    """index.html as shipped, and the bundle's text."""
    entries = ENTRY.findall(html)
    if len(entries) != 1:
        raise BundleError("index.html must have exactly one module entry script")
    if (root / BUNDLE).exists():
        raise BundleError(f"{BUNDLE} is the bundle's own name; the page cannot have a file of that name")
    script = bundle(root, entries[0].lstrip("/"))
    preloads = PRELOAD.findall(html)
    html = ENTRY.sub("", html)
    # The first preload's place takes the bundle's, so it is fetched with the style sheet.
    if preloads:
        first = preloads[0]
        indent = first[: len(first) - len(first.lstrip())]
        html = html.replace(first, f'{indent}<link rel="preload" href="{BUNDLE}" as="script" />', 1)
    html = PRELOAD.sub("", html)
    if html.count("</body>") != 1:
        raise BundleError("index.html must have one </body>")
    return html.replace("</body>", f'<script src="{BUNDLE}"></script>\n</body>'), script


def main(argv):
    if len(argv) != 3:
        print("usage: bundle_page.py UI_DIR OUT_DIR", file=sys.stderr)
        return 2
    root, out = Path(argv[1]), Path(argv[2])
    try:
        html, script = bundled_index(root, (root / "index.html").read_text(encoding="utf-8"))
    except (BundleError, OSError) as error:
        print(f"bundle_page: {error}", file=sys.stderr)
        return 1
    if out.exists():
        shutil.rmtree(out)
    shutil.copytree(root, out, ignore=shutil.ignore_patterns(".*", "node_modules"))
    (out / "index.html").write_text(html, encoding="utf-8")
    (out / BUNDLE).write_text(script, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
