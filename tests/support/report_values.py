#!/usr/bin/python3
"""Prints each value of a report, one a line, as a reader of its format reads it: the cells of
an HTML table (html.parser), the fields of CSV (csv), the strings of JSON (json), the texts of
XML elements (xml.etree), the lines of a text report. A file its format's reader refuses ends
the script with that reader's error.

    report_values.py <file>      (the format by the extension: .htm, .csv, .json, .xml, .txt)"""

import csv
import html.parser
import json
import sys
import xml.etree.ElementTree


class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.cell = None
        self.values = []

    def handle_starttag(self, tag, attrs):
        if tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.values.append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def strings(value):
    if isinstance(value, str):
        return [value]
    if isinstance(value, dict):
        return [s for v in value.values() for s in strings(v)]
    if isinstance(value, list):
        return [s for v in value for s in strings(v)]
    return []


def main():
    name = sys.argv[1]
    kind = name.rsplit(".", 1)[-1]
    if kind == "xml":
        values = [e.text for e in xml.etree.ElementTree.parse(name).iter() if e.text and e.text.strip()]
    else:
        with open(name, encoding="utf-8-sig", newline="") as f:
            if kind == "htm":
                parser = Cells()
                parser.feed(f.read())
                parser.close()
                values = parser.values
            elif kind == "csv":
                values = [field for row in csv.reader(f) for field in row]
            elif kind == "json":
                values = strings(json.load(f))
            else:
                values = f.read().split("\n")
    for value in values:
        print(value)


if __name__ == "__main__":
    main()
