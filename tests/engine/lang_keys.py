#!/usr/bin/python3
"""Every text the program hands the translator by its English words (Tr, GetItemName,
LangFormat with a literal) is a key of the language table's English section, so that no
message stays English in another language. A key is found as the look-up finds it: with or
without its access key (&), without a trailing ellipsis. Prints each text that has no key,
with its place, and exits 1; exits 0 when every one has."""
import os
import re
import sys


def without_decoration(text):
    text = re.sub(r"&(?!&)", "", text).replace("&&", "&")
    for ellipsis in ("...", "\u2026"):
        if text.endswith(ellipsis):
            text = text[: -len(ellipsis)]
    return text


def english_keys(root):
    keys, section = set(), None
    with open(os.path.join(root, "resources", "LANGUAGES"), encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if line.startswith("["):
                section = line
            elif section == "[English]" and "=" in line and not line.startswith(";"):
                keys.add(line.split("=", 1)[0])
    return keys | {without_decoration(k) for k in keys}


# A call with a string literal (adjacent literals joined) as its first argument.
CALL = re.compile(r'\b(?:Tr|GetItemName|LangFormat)\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+)')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def literal_text(literals):
    # C escapes (\" \\ \n) undone; the source's UTF-8 kept as it is.
    raw = "".join(LITERAL.findall(literals))
    return raw.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def main(root):
    keys = english_keys(root)
    missing = []
    for folder in ("ui", "engine", "app", "reporting"):
        for path, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                file = os.path.join(path, name)
                with open(file, encoding="utf-8") as f:
                    source = f.read()
                for m in CALL.finditer(source):
                    text = literal_text(m.group(1))
                    if text in keys or without_decoration(text) in keys:
                        continue
                    line = source.count("\n", 0, m.start()) + 1
                    missing.append(f"{os.path.relpath(file, root)}:{line}: no key for {text!r}")
    print("\n".join(missing))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
