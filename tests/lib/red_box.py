#!/usr/bin/env python3
"""The laser dot on a screenshot: prints "X0 Y0 X1 Y1 N", the box around the pure red
(#ff0000) pixels of a binary PPM and their count, or "none".

Usage: red_box.py SHOT.ppm
"""
import sys


def load(path):
    data = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i)
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("not an 8-bit binary PPM: " + path)
    return int(fields[1]), int(fields[2]), data[i + 1:]


width, height, pixels = load(sys.argv[1])
red = b"\xff\x00\x00"
xs, ys, count = [], [], 0
for y in range(height):
    row = pixels[y * width * 3:(y + 1) * width * 3]
    at = row.find(red)
    while at >= 0:
        if at % 3 == 0:
            xs.append(at // 3)
            ys.append(y)
            count += 1
            at = row.find(red, at + 3)
        else:
            at = row.find(red, at + 1)
print(f"{min(xs)} {min(ys)} {max(xs)} {max(ys)} {count}" if count else "none")
