#!/usr/bin/python3
"""The guide's links: every page of docs/ is linked from README.md, and every relative link
of README.md, CONTRIBUTING.md and docs/*.md names a file that exists (and, for a heading
after "#", a heading of that page). Prints each fault and exits 1 when there is one."""
import pathlib
import re
import sys
import urllib.parse

root = pathlib.Path(sys.argv[1]).resolve()
docs = sorted((root / "docs").glob("*.md"))
link = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def text_of(page):
    # Fenced blocks and code spans hold examples, not links.
    text = re.sub(r"^ {0,3}```.*?^ {0,3}```", "", page.read_text(encoding="utf-8"), flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(page):
    # The anchors a Markdown renderer gives headings: lower case, punctuation dropped,
    # spaces as hyphens.
    found = set()
    for heading in re.findall(r"^#{1,6}\s+(.*?)\s*#*$", text_of(page), flags=re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        found.add(slug)
    return found


faults = []
linked = set()
for page in [root / "README.md", root / "CONTRIBUTING.md", *docs]:
    for target in link.findall(text_of(page)):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, flags=re.I):
            continue  # http:, mailto: and the like are not files of the tree
        path, _, fragment = target.partition("#")
        where = (page.parent / urllib.parse.unquote(path)).resolve() if path else page
        if not where.exists():
            faults.append(f"{page.relative_to(root)}: {target}: no such file")
            continue
        if fragment and where.suffix == ".md" and fragment not in anchors(where):
            faults.append(f"{page.relative_to(root)}: {target}: no such heading")
        if page.name == "README.md" and page.parent == root:
            linked.add(where)

for page in docs:
    if page not in linked:
        faults.append(f"README.md does not link {page.relative_to(root)}")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
