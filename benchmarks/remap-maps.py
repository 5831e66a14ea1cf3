#!/usr/bin/env python3
"""ffmpeg remap's maps from the mapping that `pellux-stretch map` prints.

Usage: remap-maps.py MAPPING.csv XMAP.pgm YMAP.pgm WIDTH HEIGHT

One 16-bit grey PGM each for x and y, of the output's size, holding the
source pixel of every output pixel. The vertical stretch is linear in the
output row within a column (the default "Same" mode), so the rows between
the top and bottom samples are interpolated.
"""
import csv
import math
import struct
import sys

mapping_path, xmap_path, ymap_path = sys.argv[1:4]
width, height = int(sys.argv[4]), int(sys.argv[5])

with open(mapping_path, newline="") as f:
    columns = list(csv.DictReader(f))
if [int(c["column"]) for c in columns] != list(range(len(columns))):
    sys.exit("remap-maps.py: the mapping from pellux-stretch map does not list the columns 0, 1, 2, ... in order")


def pixel(value, size):
    """Nearest whole pixel (halves away from zero), kept inside the picture."""
    return min(max(int(math.floor(value + 0.5)), 0), size - 1)


out_width = len(columns)
header = b"P5\n%d %d\n65535\n" % (out_width, height)
xs = [pixel(float(c["source_x"]), width) for c in columns]
tops = [float(c["source_y_top"]) for c in columns]
bottoms = [float(c["source_y_bottom"]) for c in columns]
row_format = ">%dH" % out_width

with open(xmap_path, "wb") as f:
    f.write(header)
    f.write(struct.pack(row_format, *xs) * height)
with open(ymap_path, "wb") as f:
    f.write(header)
    for row in range(height):
        share = row / (height - 1)
        f.write(struct.pack(row_format, *(pixel(t + (b - t) * share, height)
                                          for t, b in zip(tops, bottoms))))
