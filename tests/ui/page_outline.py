#!/usr/bin/env python3
"""Reads a generated page with Python's own HTML parser and prints its outline as JSON:
every start tag with its attributes in document order, the text (character references
resolved), and the places where an end tag does not close the element opened last."""
import json
import sys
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


with open(sys.argv[1], encoding="utf-8") as f:
    page = f.read()
p = Outline()
p.feed(page)
p.close()
if p.open:
    p.errors.append("unclosed " + ",".join(p.open))
print(json.dumps({"elements": p.elements, "text": "".join(p.text), "errors": p.errors}))
