#!/usr/bin/python3
"""Reads generated pages with Python's own HTML parser and prints the outline of each as one
line of JSON:
every start tag with its attributes in document order, the text (character references
resolved), the places where an end tag does not close the element opened last or where the
page is not UTF-8, and
"reorders": each place in the text where a right-to-left letter or a bidi control stands
outside an isolate that the text closes again, or a paragraph separator inside one, which
would let it turn round the text beside it (Unicode bidi algorithm, UAX #9: a closed
isolate counts as one neutral character to the text around it)."""
import json
import sys
import unicodedata
from html.parser import HTMLParser

VOID = {"br", "img", "meta", "link", "hr", "input", "wbr"}


class Outline(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.text = []
        self.open = []
        self.errors = []

    def handle_starttag(self, tag, attrs):
        self.elements.append([tag, dict(attrs)])
        if tag not in VOID:
            self.open.append(tag)

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            self.errors.append("unexpected </%s>" % tag)
        else:
            self.open.pop()

    def handle_data(self, data):
        if not self.open or self.open[-1] != "style":
            self.text.append(data)


def reorders(text):
    found = []
    depth = 0
    for i, c in enumerate(text):
        kind = unicodedata.bidirectional(c)
        if kind in ("LRI", "RLI", "FSI"):
            depth += 1
        elif kind == "PDI" and depth > 0:
            depth -= 1
        elif (depth == 0 and kind in ("R", "AL", "AN", "LRE", "RLE", "LRO", "RLO", "PDF", "PDI")) or (
                depth > 0 and kind == "B"):
            found.append("U+%04X at %d: %s" % (ord(c), i, text[max(0, i - 20):i + 20]))
    if depth:
        found.append("%d isolates left open" % depth)
    return found


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        raw = f.read()
    p = Outline()
    try:
        page = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        p.errors.append("not UTF-8 at byte %d" % e.start)
        page = raw.decode("utf-8", errors="replace")
    p.feed(page)
    p.close()
    if p.open:
        p.errors.append("unclosed " + ",".join(p.open))
    text = "".join(p.text)
    print(json.dumps({"elements": p.elements, "text": text, "errors": p.errors, "reorders": reorders(text)}))
