#!/usr/bin/python3
"""Reads the reports of one table back with standard parsers and compares every value.

Usage: read_reports.py DIR
DIR holds expected.txt and the same table as report.csv, report.htm, report.txt,
report.xml and report.json. expected.txt has one line each for the group id, the caption
and the headings, then one line per row; every text is hexadecimal UTF-8, texts on a line
separated by commas. Prints every difference and exits with 1 when there is any.
"""
import csv
import html
import html.parser
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

problems = []


def check(where, got, want):
    if got != want:
        problems.append(f"{where}: got {got!r}, want {want!r}")


def load_expected(path):
    with open(path, encoding="ascii") as f:
        lines = [line.rstrip("\n") for line in f]
    decode = lambda line: [bytes.fromhex(h).decode("utf-8") for h in line.split(",")]
    group_id = decode(lines[0])[0]
    caption = decode(lines[1])[0]
    return group_id, caption, decode(lines[2]), [decode(line) for line in lines[3:]]


# --- CSV: a cell a spreadsheet would evaluate carries a leading apostrophe.

def csv_cell(value):
    # A dash starts a formula too, unless the cell is a negative whole number or a lone dash.
    # Apostrophes of the value's own before a formula take one more, so that a reader that
    # takes one apostrophe away before what a spreadsheet runs gets the value back.
    formula = value.lstrip("'")
    negative_number = len(formula) > 1 and all(c in "0123456789" for c in formula[1:])
    guarded = formula[:1] in ("=", "+", "@", "\t", "\r") or (
        formula[:1] == "-" and len(formula) > 1 and not negative_number)
    return "'" + value if guarded else value


def read_csv(path, caption, headings, rows):
    with open(path, newline="", encoding="utf-8-sig") as f:
        records = list(csv.reader(f, strict=True))
    check("csv caption", records[0], [csv_cell(caption)])
    check("csv headings", records[1], [csv_cell(h) for h in headings])
    check("csv rows", records[2:-1], [[csv_cell(v) for v in row] for row in rows])
    check("csv last line", records[-1], [])


# --- HTML through html.parser. Python's unescape drops references to control characters,
# which the HTML standard keeps, so numeric references are decoded here by that rule.

class TableReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.table_ids, self.caption, self.rows, self.cell = [], None, [], None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.table_ids.append(dict(attrs).get("id"))
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("th", "td", "caption"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "caption":
            self.caption = self.cell
        elif tag in ("th", "td"):
            self.rows[-1].append(self.cell)
        if tag in ("th", "td", "caption"):
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data

    def handle_entityref(self, name):
        self.handle_data(html.unescape(f"&{name};"))

    def handle_charref(self, name):
        code = int(name[1:], 16) if name[:1] in ("x", "X") else int(name)
        invalid = code == 0 or 0xD800 <= code <= 0xDFFF or code > 0x10FFFF
        self.handle_data("\uFFFD" if invalid else chr(code))


def read_html(path, group_id, caption, headings, rows):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    reader = TableReader()
    reader.feed(text)
    reader.close()
    check("html table id", reader.table_ids, [group_id])
    check("html caption", reader.caption, caption)
    check("html headings", reader.rows[0], headings)
    check("html rows", reader.rows[1:], rows)


# --- XML through xmllint and ElementTree; XML cannot hold most C0 controls at all.

def xml_text(value):
    return "".join(c for c in value if not (
        (ord(c) < 0x20 and c not in "\t\n\r") or c in "\uFFFE\uFFFF"))


def read_xml(path, group_id, caption, headings, rows):
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
    check("xmllint", lint.returncode, 0)
    if lint.returncode:
        problems.append(lint.stderr)
    root = ET.parse(path).getroot()
    check("xml root", root.tag, "root")
    table = root.find("table")
    check("xml table id", table.get("id"), xml_text(group_id))
    check("xml caption", table.findtext("caption"), xml_text(caption))
    records = table.find("records").findall("record")
    got = [[(child.text or "") for child in record] for record in records]
    check("xml rows", got, [[xml_text(v) for v in row] for row in rows])
    names = [[child.tag for child in record] for record in records]
    check("xml names distinct", all(len(set(n)) == len(headings) for n in names), True)


# --- JSON, refusing duplicate member names; integers read back as their digits.

def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError(f"duplicate member names in {keys!r}")
    return dict(pairs)


def json_text(value):
    return str(value) if isinstance(value, int) and not isinstance(value, bool) else value


def read_json(path, group_id, caption, headings, rows):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f, object_pairs_hook=no_duplicates)
    (table,) = doc["tables"]
    check("json id", table.get("id"), group_id)
    check("json caption", table.get("caption"), caption)
    got = [[json_text(v) for v in record.values()] for record in table["records"]]
    check("json rows", got, rows)
    check("json member counts", {len(r) for r in table["records"]}, {len(headings)})


# --- Text: columns are found from the "=" line under the headings; control characters
# are shown as their symbols U+2400..U+241F and U+2421.

def from_symbols(text):
    return "".join(
        chr(ord(c) - 0x2400) if 0x2400 <= ord(c) <= 0x241F else "\x7f" if c == "\u2421" else c
        for c in text)


def read_text(path, caption, headings, rows):
    with open(path, encoding="utf-8-sig", newline="") as f:
        lines = f.read().split("\n")
    check("text ends with a line feed", lines[-1], "")
    lines = lines[:-1]
    check("text caption", from_symbols(lines[0]), caption)
    spans, start = [], 0
    for rule in lines[2].split(" "):
        if set(rule) != {"="}:
            problems.append(f"text rule line {lines[2]!r}")
        spans.append((start, start + len(rule)))
        start += len(rule) + 1
    cells = lambda line: [from_symbols(line[a:b].lstrip(" ")) for a, b in spans]
    for line in [lines[1]] + lines[3:]:
        check("text line length", len(line), spans[-1][1])
    check("text headings", cells(lines[1]), headings)
    check("text rows", [cells(line) for line in lines[3:]], rows)


def main():
    folder = sys.argv[1]
    group_id, caption, headings, rows = load_expected(os.path.join(folder, "expected.txt"))
    report = lambda ext: os.path.join(folder, "report." + ext)
    read_csv(report("csv"), caption, headings, rows)
    read_html(report("htm"), group_id, caption, headings, rows)
    read_xml(report("xml"), group_id, caption, headings, rows)
    read_json(report("json"), group_id, caption, headings, rows)
    read_text(report("txt"), caption, headings, rows)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
