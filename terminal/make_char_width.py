#!/usr/bin/env python3
"""Writes CharWidth.inc: the ranges of wide (East Asian Wide and Fullwidth)
and zero-width (combining marks, format characters, Hangul medial vowels and
final consonants) characters of the Unicode version of this Python."""
import sys
import unicodedata


def ranges(test):
    out, start = [], None
    for c in range(0x110000):
        if test(c):
            if start is None:
                start = c
        elif start is not None:
            out.append((start, c - 1))
            start = None
    if start is not None:
        out.append((start, 0x10FFFF))
    return out


def zero(c):
    if c == 0xAD:
        return False
    if 0x1160 <= c <= 0x11FF or c == 0x200B:
        return True
    return unicodedata.category(chr(c)) in ("Mn", "Me", "Cf")


def wide(c):
    return not zero(c) and unicodedata.east_asian_width(chr(c)) in ("W", "F")


def table(name, rs):
    lines = [f"constexpr CharRange {name}[] = {{"]
    for a, b in rs:
        lines.append(f"    {{0x{a:X}, 0x{b:X}}},")
    lines.append("};")
    return "\n".join(lines)


print(f"// Written by make_char_width.py from Unicode {unicodedata.unidata_version}.")
print("// clang-format off")
print(table("kZeroWidth", ranges(zero)))
print(table("kWide", ranges(wide)))
print("// clang-format on")
