#!/usr/bin/env python3
"""Writes a random scene meant to provoke the search's and the samplers' edge cases: exact
duplicates (rays that tie), few objects and many, every kind, every sampler, lens and fisheye
cameras, smooth shadows, spot lights, fuzzy reflection, haze, and roughness of any sign.
  bench/random_scene.py SEED OUTPUT_NAME > scene.vtr
"""
import random, sys

def v(r, s=4.0):
    return "<%s %s %s>" % tuple(num(r, s) for _ in range(3))

def num(r, s):
    c = r.random()
    if c < 0.15: return str(r.choice([0, 1, -1, 0.5, 2]))
    if c < 0.25: return str(r.randint(-3, 3))
    return "%.3f" % r.uniform(-s, s)

def surface(r):
    rough = r.choice([0, 1, 5, 20, 60, 120, 1000, -3, -800, 1e5])
    parts = ["color %.2f %.2f %.2f" % (r.random(), r.random(), r.random()),
             "ambient %.2f" % r.uniform(0, 0.3), "diffuse %.2f" % r.uniform(0, 1)]
    if r.random() < 0.7: parts.append("specular %.2f roughness %s" % (r.uniform(0, 1), rough))
    if r.random() < 0.3: parts.append("brilliance %.2f" % r.choice([0, 1, 2.5, 10]))
    if r.random() < 0.3: parts.append("reflection %.2f" % r.uniform(0, 0.9))
    if r.random() < 0.1: parts.append('reflection_type "fuzzy" reflection_samples 3 reflection_radius 0.1')
    if r.random() < 0.25: parts.append("refraction %.2f refraction_index %.2f" % (r.uniform(0, 0.9), r.choice([1, 1.33, 1.5, 0.8])))
    return "surface { %s }" % " ".join(parts)

def obj(r, patches_only):
    kinds = ["smooth_triangle"] if patches_only else ["sphere", "sphere", "sphere", "plane", "disc", "ring", "cylinder", "cone", "triangle", "polygon", "smooth_triangle"]
    k = r.choice(kinds)
    if k == "sphere": return "sphere { center %s radius %s }" % (v(r), r.choice(["1", "0.5", "%.3f" % r.uniform(0.1, 2)]))
    if k == "plane": return "plane { normal %s distance %s }" % (r.choice(["<0 0 1>", "<0 1 0>", "<1 0 0>", v(r)]), num(r, 3))
    if k == "disc": return "disc { center %s normal %s radius %.2f }" % (v(r), v(r), r.uniform(0.2, 2))
    if k == "ring": return "ring { center %s normal %s internal_radius %.2f external_radius %.2f }" % (v(r), v(r), r.uniform(0, 0.5), r.uniform(0.6, 2))
    if k == "cylinder": return "cylinder { base %s cap %s radius %.2f }" % (v(r), v(r), r.uniform(0.1, 1))
    if k == "cone": return "cone { base %s cap %s base_radius %.2f cap_radius %.2f }" % (v(r), v(r), r.uniform(0, 1), r.uniform(0.05, 1))
    if k == "triangle": return "triangle { vertex %s vertex %s vertex %s }" % (v(r), v(r), v(r))
    if k == "polygon":
        import math
        c = [r.uniform(-3, 3) for _ in range(3)]; n = r.randint(4, 7); rad = r.uniform(0.5, 2)
        vs = " ".join("vertex <%.4f %.4f %.4f>" % (c[0] + rad * math.cos(6.2832 * i / n), c[1], c[2] + rad * math.sin(6.2832 * i / n)) for i in range(n))
        return "polygon { %d %s }" % (n, vs)
    return "smooth_triangle { vertex %s normal %s vertex %s normal %s vertex %s normal %s }" % (v(r), v(r), v(r), v(r), v(r), v(r))

def scene(seed, out):
    r = random.Random(seed)
    patches_only = r.random() < 0.3
    n = r.choice([1, 2, 3, 5, 8, 12, 16, 17, 20, 40, 120])
    lines = ["camera { position %s look_at <0 0 0> fov %d%s }" % (r.choice(["<0 -12 3>", "<5 -9 6>", "<0.01 -10 0.02>", "<0.3 0.2 12>"]), r.choice([30, 45, 70, 120]),
             r.choice(["", "", ' projection_type "fisheye"', " aperture 0.2 focal_length 10 samples 3"]))]
    lines.append('settings { resolution %d %d output_type "ppm" output_name "%s" background 0.1 0.2 0.3 antialiasing "%s"%s%s }' % (
        r.choice([40, 57]), r.choice([30, 43]), out, r.choice(["none", "quick", "adaptive"]),
        r.choice(["", ' jitter "yes"']), r.choice(["", " haze_color 0.5 0.5 0.6 haze_factor 0.05"])))
    for _ in range(r.randint(1, 3)):
        if r.random() < 0.3:
            lines.append('light { light_type "spot" position %s target %s color 3 3 3 attenuation_type "%s" min_angle 20 max_angle 50 }' % (v(r, 10), v(r), r.choice(["none", "d"])))
        elif r.random() < 0.3:
            lines.append('light { position %s color 1 1 1 attenuation_type "none" shadow_type "smooth" radius 0.5 samples 4 }' % v(r, 10))
        else:
            lines.append('light { position %s color 1 0.9 0.8 attenuation_type "none" }' % v(r, 10))
    made = []
    for i in range(n):
        if i % 4 == 0 or not made: lines.append(surface(r))
        if made and r.random() < 0.15: o = r.choice(made)  # an exact duplicate: rays tie on it
        else: o = obj(r, patches_only)
        made.append(o); lines.append(o)
    print("\n".join(lines))

scene(int(sys.argv[1]), sys.argv[2])
