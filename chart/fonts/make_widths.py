#!/usr/bin/env python3
"""Writes chart/fonts/dejavu_widths.inc: the advance widths of DejaVu Sans
and DejaVu Sans Bold (the faces the charts name) for the characters a title,
a file name or a label is likely to hold, in thousandths of an em. Run once
when the font or the ranges change; the output is committed.

Usage: chart/fonts/make_widths.py [FONT_DIR] > chart/fonts/dejavu_widths.inc
FONT_DIR defaults to /usr/share/fonts/truetype/dejavu (Debian's fonts-dejavu-core).
"""
import struct
import sys

# Latin, Greek, Cyrillic, punctuation, super- and subscripts, currency,
# letterlike symbols, arrows and mathematical operators.
RANGES = [(0x20, 0x7E), (0xA0, 0x24F), (0x370, 0x3FF), (0x400, 0x4FF), (0x2000, 0x22FF)]


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    found = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i : 28 + 16 * i])
        found[tag.decode()] = data[offset : offset + length]
    return found


def cmap_bmp(cmap):
    """Code point -> glyph, from the Unicode BMP subtable (format 4)."""
    count = struct.unpack(">H", cmap[2:4])[0]
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * i : 12 + 8 * i])
        if (platform, encoding) in ((3, 1), (0, 3)) and struct.unpack(">H", cmap[offset : offset + 2])[0] == 4:
            sub = cmap[offset:]
            segments = struct.unpack(">H", sub[6:8])[0] // 2
            ends = struct.unpack(">%dH" % segments, sub[14 : 14 + 2 * segments])
            at = 16 + 2 * segments
            starts = struct.unpack(">%dH" % segments, sub[at : at + 2 * segments])
            deltas = struct.unpack(">%dh" % segments, sub[at + 2 * segments : at + 4 * segments])
            range_at = at + 4 * segments
            offsets = struct.unpack(">%dH" % segments, sub[range_at : range_at + 2 * segments])
            glyphs = {}
            for s in range(segments):
                for code in range(starts[s], ends[s] + 1):
                    if code == 0xFFFF:
                        continue
                    if offsets[s] == 0:
                        glyph = (code + deltas[s]) & 0xFFFF
                    else:
                        where = range_at + 2 * s + offsets[s] + 2 * (code - starts[s])
                        glyph = struct.unpack(">H", sub[where : where + 2])[0]
                        if glyph:
                            glyph = (glyph + deltas[s]) & 0xFFFF
                    if glyph:
                        glyphs[code] = glyph
            return glyphs
    raise SystemExit("no Unicode BMP character map")


def widths(path):
    t = tables(open(path, "rb").read())
    units = struct.unpack(">H", t["head"][18:20])[0]
    metrics = struct.unpack(">H", t["hhea"][34:36])[0]
    advance = [struct.unpack(">H", t["hmtx"][4 * i : 4 * i + 2])[0] for i in range(metrics)]
    glyphs = cmap_bmp(t["cmap"])
    out = {}
    for first, last in RANGES:
        for code in range(first, last + 1):
            if code in glyphs:
                g = glyphs[code]
                out[code] = round(1000 * advance[min(g, metrics - 1)] / units)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/dejavu"
    print("// Made by chart/fonts/make_widths.py from DejaVu Sans and DejaVu Sans Bold:")
    print("// advance widths in thousandths of an em, 0 for a character the face lacks.")
    print("// Do not edit; run the script again.")
    for name, face in (("REGULAR", "DejaVuSans.ttf"), ("BOLD", "DejaVuSans-Bold.ttf")):
        w = widths(folder + "/" + face)
        for first, last in RANGES:
            values = [w.get(code, 0) for code in range(first, last + 1)]
            print("constexpr uint16_t %s_%04X[] = {" % (name, first))
            for i in range(0, len(values), 16):
                print("    " + ", ".join(str(v) for v in values[i : i + 16]) + ",")
            print("};")
    print("constexpr WidthRange WIDTH_RANGES[] = {")
    for first, last in RANGES:
        print("    {0x%04X, 0x%04X, REGULAR_%04X, BOLD_%04X}," % (first, last, first, first))
    print("};")


main()
