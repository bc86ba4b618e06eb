#!/usr/bin/env python3
"""Write one terrain mesh as mesh files and as the same triangles typed in a script.

  mesh_files.py N DIR [--resolution W H]

writes into DIR, for a height field of exactly N triangles (N even), scenes of W x H pixels
(1 x 1 by default, for timing the load):
  terrainN.ply      binary little-endian PLY (float x y z, uchar count + int indices)
  terrainN_ascii.ply  the same as ASCII PLY
  terrainN.obj      the same as OBJ
  terrainN.off      the same as OFF
  terrainN_typed.vtr  a scene with the same triangles typed as triangle blocks
  terrainN_ply.vtr, terrainN_ascii.vtr, terrainN_obj.vtr, terrainN_off.vtr  the scene with a
                    mesh block instead

The coordinates are single floats; the typed script writes each with 17 digits, so that it
reads back the very doubles a reader gets from the float, and the scenes are the same.
"""

import math
import os
import struct
import sys


def grid_for(n_tri):
    cells = n_tri // 2
    best = None
    for a in range(1, int(math.isqrt(cells)) * 2 + 2):
        if a > cells or cells % a:
            continue
        b = cells // a
        score = abs(math.log(a / b) - math.log(1.25))
        if best is None or score < best[0]:
            best = (score, a, b)
    return best[1], best[2]


def height(x, y):
    return 0.6 * math.sin(1.3 * x) * math.cos(0.9 * y) + 0.3 * math.sin(2.1 * x + 1.7 * y)


def as_float(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def terrain(n_tri):
    a, b = grid_for(n_tri)
    vertices = []
    for j in range(b + 1):
        for i in range(a + 1):
            x = -4.0 + 8.0 * i / a
            y = -4.0 + 8.0 * j / b
            vertices.append((as_float(x), as_float(y), as_float(height(x, y))))
    faces = []
    for j in range(b):
        for i in range(a):
            v00 = j * (a + 1) + i
            v10 = v00 + 1
            v01 = v00 + a + 1
            v11 = v01 + 1
            faces.append((v00, v10, v11))
            faces.append((v00, v11, v01))
    return vertices, faces


SCENE_HEAD = """camera { position <0 -9 6> look_at <0 0 0> fov 50 }
settings { resolution %d %d output_type "ppm" output_name "%s" background 0.2 0.2 0.3 }
light { position <-5 -7 9> color 1 1 1 attenuation_type "none" }
surface { color 0.8 0.7 0.5 ambient 0.1 diffuse 0.8 }
"""


def write_ply_binary(path, vertices, faces):
    with open(path, "wb") as out:
        out.write(b"ply\nformat binary_little_endian 1.0\n")
        out.write(b"element vertex %d\nproperty float x\nproperty float y\nproperty float z\n"
                  % len(vertices))
        out.write(b"element face %d\nproperty list uchar int vertex_indices\nend_header\n"
                  % len(faces))
        out.write(b"".join(struct.pack("<fff", *v) for v in vertices))
        out.write(b"".join(struct.pack("<Biii", 3, *f) for f in faces))


def write_ply_ascii(path, vertices, faces):
    with open(path, "w") as out:
        out.write("ply\nformat ascii 1.0\n")
        out.write("element vertex %d\nproperty float x\nproperty float y\nproperty float z\n"
                  % len(vertices))
        out.write("element face %d\nproperty list uchar int vertex_indices\nend_header\n"
                  % len(faces))
        out.writelines("%.9g %.9g %.9g\n" % v for v in vertices)
        out.writelines("3 %d %d %d\n" % f for f in faces)


def write_obj(path, vertices, faces):
    with open(path, "w") as out:
        out.writelines("v %.9g %.9g %.9g\n" % v for v in vertices)
        out.writelines("f %d %d %d\n" % (f[0] + 1, f[1] + 1, f[2] + 1) for f in faces)


def write_off(path, vertices, faces):
    with open(path, "w") as out:
        out.write("OFF\n%d %d 0\n" % (len(vertices), len(faces)))
        out.writelines("%.9g %.9g %.9g\n" % v for v in vertices)
        out.writelines("3 %d %d %d\n" % f for f in faces)


def write_typed(path, name, vertices, faces):
    def v3(p):
        return "<%.17g %.17g %.17g>" % p

    with open(path, "w") as out:
        out.write(SCENE_HEAD % (RESOLUTION[0], RESOLUTION[1], name))
        out.writelines("triangle { vertex %s vertex %s vertex %s }\n"
                       % (v3(vertices[f[0]]), v3(vertices[f[1]]), v3(vertices[f[2]]))
                       for f in faces)


def write_mesh_scene(path, name, mesh_file):
    with open(path, "w") as out:
        out.write(SCENE_HEAD % (RESOLUTION[0], RESOLUTION[1], name))
        out.write('mesh { file "%s" smooth "off" }\n' % mesh_file)


RESOLUTION = [1, 1]


def main():
    args = sys.argv[1:]
    if len(args) == 5 and args[2] == "--resolution":
        RESOLUTION[:] = [int(args[3]), int(args[4])]
        args = args[:2]
    if len(args) != 2 or int(args[0]) % 2:
        sys.exit(__doc__)
    sys.argv[1:] = args
    n_tri = int(sys.argv[1])
    directory = sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    vertices, faces = terrain(n_tri)
    base = os.path.join(directory, "terrain%d" % n_tri)
    name = os.path.basename(base)
    write_ply_binary(base + ".ply", vertices, faces)
    write_ply_ascii(base + "_ascii.ply", vertices, faces)
    write_obj(base + ".obj", vertices, faces)
    write_off(base + ".off", vertices, faces)
    write_typed(base + "_typed.vtr", name + "_typed", vertices, faces)
    for suffix, mesh_file in (("_ply", ".ply"), ("_ascii", "_ascii.ply"), ("_obj", ".obj"),
                              ("_off", ".off")):
        write_mesh_scene(base + suffix + ".vtr", name + suffix, name + mesh_file)


if __name__ == "__main__":
    main()
