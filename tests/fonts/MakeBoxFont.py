#!/usr/bin/python3
"""Writes BoxTest.ttf, the layout tests' box font: every character of the Basic Latin and
Latin-1 ranges (and a few more) is one glyph, a square of 1 em filling the em box from the
descender to the ascender; ascent 0.8 em, descent 0.2 em and no line gap in every metrics
table. So a text of n characters measures n em and its line is 1 em high.

    python3 MakeBoxFont.py [output]
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1000
ASCENT = 800
DESCENT = 200
FAMILY = "Box Test"


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((0, -DESCENT))
    pen.lineTo((0, ASCENT))
    pen.lineTo((UPM, ASCENT))
    pen.lineTo((UPM, -DESCENT))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "BoxTest.ttf"
    codes = list(range(0x21, 0x7F)) + list(range(0xA1, 0x180)) + [0x1E9E]
    names = [".notdef", "space"] + ["box%04X" % c for c in codes]
    cmap = {0x20: "space", 0xA0: "space"}
    cmap.update({c: "box%04X" % c for c in codes})
    glyphs = {n: square() for n in names}
    glyphs["space"] = empty()  # a 1 em advance, nothing drawn
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (UPM, 0) for n in names})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=0)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=DESCENT, sxHeight=500, sCapHeight=ASCENT, fsSelection=0x40 | 0x80,
                achVendID="ORVT", version=4)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main()
