#!/usr/bin/python3
"""Regenerates the reference PNGs of the SVG conformance files with rsvg-convert.

Each file is rendered by rsvg-convert (Debian's librsvg2-bin) at its intrinsic size on white.
Where a file uses a construct that our renderer handles differently on purpose, the file is
first rewritten into the form that draws what our renderer is meant to draw (the rules below),
and the rules that matched are recorded in outcomes.txt, one line per file:

    <file> <rule> <rule> ...        (or "<file> plain")

The conformance test finds the same constructs itself and fails when its finding differs from
outcomes.txt, so a file cannot be excused by name.

Usage: tests/view/svg/make-references.py   (writes tests/view/svg/references/*.png)
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def single_stop_ids(text):
    ids = []
    for m in re.finditer(r'<(linearGradient|radialGradient)\b([^>]*?)(/?)>', text):
        idm = re.search(r'\bid="([^"]*)"', m.group(2))
        if not idm or m.group(3) == '/':
            continue
        end = text.find('</' + m.group(1) + '>', m.end())
        if end < 0:
            continue
        if len(re.findall(r'<stop\b', text[m.end():end])) == 1:
            ids.append(idm.group(1))
    return ids


def early_filter_ids(text):
    ids = []
    for m in re.finditer(r'<filter\b([^>]*)>(.*?)</filter>', text, re.S):
        idm = re.search(r'\bid="([^"]*)"', m.group(1))
        if not idm:
            continue
        first = re.search(r'<(feBlend|feFlood|feOffset|feGaussianBlur|feComposite|feMerge|feColorMatrix)\b',
                          m.group(2))
        if first and first.group(1) != 'feColorMatrix':
            ids.append(idm.group(1))
    return ids


def remove_url(text, ids, prop):
    for i in ids:
        text = re.sub(r'\s%s="url\(#%s\)"' % (prop, re.escape(i)), ' %s="none"' % prop if prop == 'fill' else '',
                      text)
    return text


# name, detection, rewrite into what our renderer is meant to draw
RULES = [
    ('single-stop-gradient', lambda t: bool(single_stop_ids(t)),
     lambda t: remove_url(t, single_stop_ids(t), 'fill')),
    ('spread-method', lambda t: 'spreadMethod=' in t,
     lambda t: re.sub(r'\sspreadMethod="[^"]*"', '', t)),
    ('marker-mid', lambda t: 'marker-mid' in t,
     lambda t: re.sub(r'\smarker-mid="[^"]*"', '', t)),
    ('shape-markers', lambda t: bool(re.search(r'<(rect|circle|ellipse|polygon)\b[^>]*\smarker-', t)),
     lambda t: re.sub(r'<(rect|circle|ellipse|polygon)\b[^>]*>',
                      lambda m: re.sub(r'\smarker-(start|mid|end)="[^"]*"', '', m.group(0)), t)),
    ('image-mask', lambda t: '<mask' in t, lambda t: t),
    ('units-and-clip-rule', lambda t: bool(re.search(r'clipPathUnits=|maskUnits=|maskContentUnits=|clip-rule', t)),
     lambda t: re.sub(r'\sclip-rule="[^"]*"', '', re.sub(r'\s(clipPathUnits|maskContentUnits)="[^"]*"', '',
                                                          re.sub(r'maskUnits="[^"]*"', 'maskUnits="userSpaceOnUse"', t)))),
    ('filter-primitive-first', lambda t: bool(early_filter_ids(t)),
     lambda t: remove_url(t, early_filter_ids(t), 'filter')),
    ('important', lambda t: bool(re.search(r'style="[^"]*!important', t)),
     # the value is invalid, so the property keeps the value it inherits
     lambda t: re.sub(r'style="([^"]*)"',
                      lambda m: 'style="%s"' % ';'.join(d.split(':')[0] + ': inherit' if '!important' in d else d
                                                        for d in m.group(1).split(';')),
                      t)),
    ('hsl', lambda t: 'hsl(' in t or 'hsla(' in t,
     lambda t: re.sub(r'\s(fill|stroke|stop-color|color)="hsla?\([^"]*\)"', '', t)),
    ('preserve-aspect-ratio', lambda t: 'preserveAspectRatio=' in t,
     lambda t: re.sub(r'preserveAspectRatio="[^"]*"', 'preserveAspectRatio="none"', t)),
]


def main():
    out_dir = os.path.join(HERE, 'references')
    os.makedirs(out_dir, exist_ok=True)
    lines = []
    for name in sorted(os.listdir(HERE)):
        if not name.endswith('.svg'):
            continue
        with open(os.path.join(HERE, name), encoding='utf-8') as f:
            text = f.read()
        matched = []
        for rule, detect, rewrite in RULES:
            if detect(text):
                matched.append(rule)
                text = rewrite(text)
        png = os.path.join(out_dir, name[:-4] + '.png')
        # systemLanguage is tested against English, the renderer's language.
        env = dict(os.environ, LANGUAGE='en', LC_ALL='C.UTF-8')
        subprocess.run(['rsvg-convert', '-b', 'white', '-o', png], input=text.encode('utf-8'), check=True, env=env)
        lines.append(name + ' ' + (' '.join(matched) if matched else 'plain'))
    with open(os.path.join(HERE, 'outcomes.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
