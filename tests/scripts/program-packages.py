"""Finds, for each Debian package, how building or running the program uses it, from what is
on this machine: Debian's own record of which package laid which file, the cache of a
configure of the program alone, the program file and the libraries it loads, and the folders
Qt and fontconfig read.

    program-packages.py SOURCE PROGRAM CONFIGURED PROGRAM_LIST OTHER_LIST

PROGRAM_LIST holds the packages scripts/run installs, OTHER_LIST those only scripts/test
installs besides (one name a line). Every package of the first must be used by the build or
the program; none of the second may be one whose library or CMake package the configure of the
program alone finds, or a library the program opens by name. Prints each package with how it is used; exits 1 on a failure.
"""

import glob
import os
import re
import subprocess
import sys

source, program, configured, program_list, other_list = sys.argv[1:6]


def names(path):
    with open(path) as f:
        return [line.strip() for line in f if line.strip()]


# Debian's record of the files each installed package laid, and the packages of each file.
files_of = {}
owners = {}
for listed in glob.glob("/var/lib/dpkg/info/*.list"):
    package = os.path.basename(listed)[: -len(".list")].split(":")[0]
    with open(listed, encoding="utf-8", errors="surrogateescape") as f:
        paths = [line.rstrip("\n") for line in f if line.strip() not in ("", "/.")]
    files_of.setdefault(package, []).extend(paths)
    for p in paths:
        owners.setdefault(p, set()).add(package)

# Files of no use to a program: documentation and packaging notes.
NOT_USED = ("/usr/share/doc/", "/usr/share/man/", "/usr/share/info/", "/usr/share/lintian/", "/usr/share/bug/")


def useful_files(package):
    return [p for p in files_of.get(package, []) if not p.startswith(NOT_USED) and not os.path.isdir(p)]


def link_chain(path):
    """The path and every name it goes through to its file: /usr/bin/c++ reaches g++ through
    the alternatives, and the package of each step counts."""
    seen = [path]
    while os.path.islink(path) and len(seen) < 40:
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
        seen.append(path)
    seen.append(os.path.realpath(path))
    return seen


# --- What the configure of the program alone reads: the files its cache names (the compiler,
# the build tool, pkg-config, the libraries found), and the package files (Config.cmake) of
# the packages find_package found. A library or CMake package found is one the build cannot
# do without; a program (ccache) may be one it only uses when it is there.
configure_uses = {}
configure_needs = set()
with open(os.path.join(configured, "CMakeCache.txt"), encoding="utf-8", errors="surrogateescape") as cache:
    for line in cache:
        m = re.match(r"^([A-Za-z0-9_.+-]+):[A-Z]+=(.*)$", line.rstrip("\n"))
        if not m:
            continue
        key, value = m.groups()
        for path in value.split(";"):
            if not path.startswith("/") or path.startswith(source) or path.startswith(configured):
                continue
            found = []
            if os.path.isfile(path):
                found = link_chain(path)
            elif os.path.isdir(path) and key.endswith("_DIR"):
                found = [f for f in glob.glob(os.path.join(path, "*")) if re.search(r"(Config|-config)\.cmake$", f)]
            for f in found:
                for package in owners.get(f, ()):
                    configure_uses.setdefault(package, f"the configure of the program alone reads {f} ({key})")
                    if re.search(r"(\.so|Config\.cmake|-config\.cmake)$", f):
                        configure_needs.add(package)


# --- What the program names: the strings of its file, and those of the libraries it is linked
# with (not the C and C++ run-time libraries, which name every locale and configuration file).
def strings_of(path):
    with open(path, "rb") as f:
        return {s.decode("ascii") for s in re.findall(rb"[\x20-\x7e]{4,}", f.read())}


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


program_strings = strings_of(program)
located = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", program), re.M))
needed = re.findall(r"^\s*NEEDED\s+(\S+)$", run("objdump", "-p", program), re.M)
RUN_TIME = ("libc.so", "libm.so", "libstdc++.so", "libgcc_s.so")
library_strings = {
    name: strings_of(located[name]) for name in needed if name in located and not name.startswith(RUN_TIME)
}

product_sources = ""
for folder in ("app", "ui", "engine", "html", "base", "controls", "reporting", "tls"):
    for f in glob.glob(os.path.join(source, folder, "**", "*.cpp"), recursive=True):
        with open(f, encoding="utf-8", errors="replace") as text:
            product_sources += text.read()


def loaded_by_name(package):
    """A library the program opens by its soname (dlopen), or a program it runs by name."""
    for f in useful_files(package):
        base = os.path.basename(f)
        # An optimised build may make a short name from immediate stores rather than keep it
        # as a string in its file: the product's sources name it as a literal either way.
        if base not in program_strings and f'"{base}"' not in product_sources:
            continue
        if re.match(r"^lib.*\.so\.\d+$", base):
            return f"the program opens {base} ({f})"
        if re.search(r"/s?bin/[^/]+$", f) and f'"{base}"' in product_sources:
            return f"the program runs {base} ({f})"
    return None


def named_by_program(package):
    files = useful_files(package)
    for f in files:
        if f in program_strings:
            return f"the program reads {f}"
    for lib, found in library_strings.items():
        for f in files:
            if f in found:
                return f"{lib}, which the program is linked with, reads {f}"
    # A file the package's own tool makes, where the program reads it (the CA bundle that
    # update-ca-certificates writes): a file no package lays, in a folder this one lays, whose
    # name one of this package's programs names.
    folders = {p for p in files_of.get(package, []) if os.path.isdir(p)}
    for named in program_strings:
        if not named.startswith("/") or not os.path.isfile(named) or named in owners:
            continue
        if os.path.dirname(named) not in folders:
            continue
        base = os.path.basename(named).encode()
        for f in files:
            if re.search(r"/s?bin/[^/]+$", f) and os.path.isfile(f):
                with open(f, "rb") as tool:
                    if base in tool.read():
                        return f"the program reads {named}, which {f} writes"
    return None


# --- What the program's Qt reads from the folders of its installation.
def qt_path(name):
    return run("/usr/lib/qt6/bin/qtpaths6", "--query", name).strip()


def read_by_qt(package):
    translations = qt_path("QT_INSTALL_TRANSLATIONS")
    platforms = os.path.join(qt_path("QT_INSTALL_PLUGINS"), "platforms")
    for f in useful_files(package):
        # The program loads Qt's catalogue "qt_<locale>.qm" from Qt's translations folder.
        if (
            os.path.dirname(f) == translations
            and re.match(r"^qt_[a-z]{2}(_[A-Z]{2})?\.qm$", os.path.basename(f))
            and "QLibraryInfo::TranslationsPath" in product_sources
        ):
            return f"the program loads Qt's translations from {translations} ({os.path.basename(f)})"
        # Qt loads the platform the desktop runs (X11, Wayland) from its platforms folder.
        if os.path.dirname(f) == platforms:
            return f"Qt runs the program's windows through the platform plugin {f}"
    return None


# --- The fonts fontconfig gives the characters of the program's texts that common text fonts
# lack (the About box's emoji).
with open(os.path.join(source, "resources", "LANGUAGES"), encoding="utf-8") as f:
    characters = sorted({c for c in f.read() if ord(c) >= 0x1F000})


def font_of_texts(package):
    files = set(useful_files(package))
    for c in characters:
        font = run("fc-match", "-f", "%{file}", f":charset={ord(c):x}")
        if font in files:
            return f"fontconfig draws the program's {c} (U+{ord(c):04X}) with {font}"
    return None


def how_used(package):
    if package in configure_uses:
        return configure_uses[package]
    return loaded_by_name(package) or named_by_program(package) or read_by_qt(package) or font_of_texts(package)


failures = 0
for package in names(program_list):
    if package not in files_of:
        print(f"FAIL {package}: scripts/run installs it, but it is not installed here")
        failures += 1
        continue
    why = how_used(package)
    print(f"{'ok  ' if why else 'FAIL'} {package}: {why or 'neither the build nor the program uses it'}")
    failures += why is None
# A package the program's build cannot do without, or a library the program opens, left to the
# tests' list: scripts/run would fail on a machine without it.
for package in names(other_list):
    if package in configure_needs:
        why = configure_uses[package]
    elif package in files_of:
        why = loaded_by_name(package) if any(re.search(r"\.so\.\d+$", f) for f in useful_files(package)) else None
    else:
        why = None
    if why:
        print(f"FAIL {package}: only scripts/test installs it, but {why}")
        failures += 1
sys.exit(1 if failures else 0)
