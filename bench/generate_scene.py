#!/usr/bin/env python3
"""Writes benchmark scenes for Veltra.

  generate_scene.py spheres N [-o FILE] [--resolution W H]
      a field of N small spheres over a floor plane, two point lights
  generate_scene.py mesh N [-o FILE] [--resolution W H] [--flat]
      a wavy terrain of N triangles (N even): smooth patches, or plain triangles with --flat
"""

import argparse
import math
import sys


def number(x):
    text = ("%.6f" % x).rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def vector(p):
    return "<%s %s %s>" % tuple(number(c) for c in p)


def header(out, name, width, height, camera):
    out.write("camera { %s }\n" % camera)
    out.write('settings { resolution %d %d output_type "ppm" output_name "%s" '
              'antialiasing "none" jitter "no" background 0.3 0.45 0.7 }\n' % (width, height, name))
    out.write('light { position <-10 -12 20> color 1 1 1 attenuation_type "none" }\n')


def spheres(out, count, name, width, height):
    header(out, name, width, height, "position <0 -30 18> look_at <0 0 0> fov 50")
    out.write('light { position <12 -6 14> color 0.5 0.5 0.45 attenuation_type "none" }\n')
    out.write("surface { color 0.8 0.8 0.8 ambient 0.1 diffuse 0.7 reflection 0.2 }\n")
    out.write("plane { normal <0 0 1> distance 0 }\n")
    side = max(1, int(math.ceil(math.sqrt(count))))
    spacing = 24.0 / side
    colours = ["0.9 0.2 0.15", "0.2 0.7 0.3", "0.25 0.35 0.9", "0.95 0.85 0.3"]
    for i in range(count):
        row, column = divmod(i, side)
        x = -12 + (column + 0.5) * spacing
        y = -12 + (row + 0.5) * spacing
        radius = spacing * 0.35
        if i % 97 == 0:
            out.write("surface { color %s ambient 0.1 diffuse 0.7 specular 0.5 roughness 40 "
                      "reflection 0.3 }\n" % colours[(i // 97) % len(colours)])
        out.write("sphere { center %s radius %s }\n" % (vector((x, y, radius)), number(radius)))


def height_at(x, y):
    return 0.6 * math.sin(x * 0.9) * math.cos(y * 0.7) + 0.25 * math.sin(x * 2.3 + y * 1.7)


def normal_at(x, y):
    dx = 0.6 * 0.9 * math.cos(x * 0.9) * math.cos(y * 0.7) + 0.25 * 2.3 * math.cos(x * 2.3 + y * 1.7)
    dy = -0.6 * 0.7 * math.sin(x * 0.9) * math.sin(y * 0.7) + 0.25 * 1.7 * math.cos(x * 2.3 + y * 1.7)
    length = math.sqrt(dx * dx + dy * dy + 1.0)
    return (-dx / length, -dy / length, 1.0 / length)


def mesh(out, count, name, width, height, flat):
    if count % 2:
        sys.exit("the triangle count must be even")
    cells = count // 2
    columns = max(1, int(round(math.sqrt(cells * 1.25))))
    while cells % columns:
        columns -= 1
    rows = cells // columns
    header(out, name, width, height, "position <0 -14 9> look_at <0 0 0> fov 55")
    out.write("surface { color 0.7 0.75 0.6 ambient 0.1 diffuse 0.75 specular 0.3 roughness 30 }\n")
    size = 16.0

    def point(i, j):
        x = -size / 2 + size * i / columns
        y = -size / 2 + size * j / rows
        return (x, y, height_at(x, y))

    def face(a, b, c):
        if flat:
            out.write("triangle { vertex %s vertex %s vertex %s }\n" % (vector(a), vector(b), vector(c)))
        else:
            out.write("patch { vertex %s normal %s vertex %s normal %s vertex %s normal %s }\n" % (
                vector(a), vector(normal_at(a[0], a[1])), vector(b), vector(normal_at(b[0], b[1])),
                vector(c), vector(normal_at(c[0], c[1]))))

    for j in range(rows):
        for i in range(columns):
            p00, p10, p01, p11 = point(i, j), point(i + 1, j), point(i, j + 1), point(i + 1, j + 1)
            face(p00, p10, p11)
            face(p00, p11, p01)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["spheres", "mesh"])
    parser.add_argument("count", type=int)
    parser.add_argument("-o", "--output")
    parser.add_argument("--resolution", type=int, nargs=2, default=(320, 240), metavar=("W", "H"))
    parser.add_argument("--flat", action="store_true")
    arguments = parser.parse_args()
    name = arguments.output.rsplit("/", 1)[-1].rsplit(".", 1)[0] if arguments.output else "bench"
    out = open(arguments.output, "w") if arguments.output else sys.stdout
    width, height = arguments.resolution
    if arguments.kind == "spheres":
        spheres(out, arguments.count, name, width, height)
    else:
        mesh(out, arguments.count, name, width, height, arguments.flat)
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
