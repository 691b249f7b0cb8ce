#!/usr/bin/env python3
"""Remakes the program's three built-in pictures from nothing but code.

    python3 assets/make_assets.py [output-dir]     (default: the folder of this script)

Writes
  sample.gif     555 x 480, GIF87a, 256-colour global palette: a painted landscape full of
                 fine texture and hard edges, so that the soften brush shows at once.
  lumbrisca.ico  32 x 32, 8-bit: three cubes, red, green and blue (window and program icon).
  brush.cur      32 x 32, 8-bit cursor: a paint brush, hot spot at the bristles' tip.
  icons/N.png    the three cubes again for the desktop's icon theme, N x N RGBA with
                 antialiased edges, for N = 16, 24, 32, 48, 64, 128 and 256.

Everything is drawn here; randomness comes from a fixed integer hash, so every run gives the
same bytes. The landscape is rendered to a PPM and handed to ImageMagick's `convert` for the
palette reduction and the GIF87a encoding; the icon and the cursor are small enough to be
encoded here directly (ImageMagick 6 writes a 32-bit ICO for these pictures, or a 4-bit one
for 16 colours or fewer, and its "cur:" output is an icon of type 1 with no hot spot).
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# The cursor's hot spot, in pixels from the top-left corner. assets/assets.h repeats it
# (QCursor is given the hot spot explicitly) and the asset test compares the two.
BRUSH_HOT_X = 2
BRUSH_HOT_Y = 29


# ---------------------------------------------------------------------------------------------
# Deterministic noise

def hash01(ix, iy, seed):
    """A well-mixed value in [0, 1) for an integer lattice point."""
    h = (ix * 374761393 + iy * 668265263 + seed * 1442695041) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFFFF) / 16777216.0


def value_noise(x, y, seed):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    sx = fx * fx * (3 - 2 * fx)
    sy = fy * fy * (3 - 2 * fy)
    a = hash01(ix, iy, seed)
    b = hash01(ix + 1, iy, seed)
    c = hash01(ix, iy + 1, seed)
    d = hash01(ix + 1, iy + 1, seed)
    top = a + (b - a) * sx
    bottom = c + (d - c) * sx
    return top + (bottom - top) * sy


def fbm(x, y, octaves, seed):
    """Fractal noise in [0, 1): octaves of value noise, each twice as fine and half as strong."""
    total, amplitude, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total += amplitude * value_noise(x, y, seed + 101 * o)
        norm += amplitude
        amplitude *= 0.5
        x *= 2.03
        y *= 2.03
    return total / norm


class Rng:
    """A small counter-based generator on top of hash01, for placing strokes and stones."""

    def __init__(self, seed):
        self.seed = seed
        self.n = 0

    def random(self):
        self.n += 1
        return hash01(self.n, 7919, self.seed)

    def uniform(self, lo, hi):
        return lo + (hi - lo) * self.random()


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smoothstep(e0, e1, v):
    t = clamp((v - e0) / (e1 - e0))
    return t * t * (3 - 2 * t)


def mix(c0, c1, t):
    return (c0[0] + (c1[0] - c0[0]) * t, c0[1] + (c1[1] - c0[1]) * t, c0[2] + (c1[2] - c0[2]) * t)


def scale(c, f):
    return (c[0] * f, c[1] * f, c[2] * f)


def point_in_polygon(px, py, poly):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


# ---------------------------------------------------------------------------------------------
# The sample picture

class Canvas:
    """An RGB float image with the few drawing operations the landscape needs. Pixel (x, y) has
    its centre at (x + 0.5, y + 0.5); shapes are filled without antialiasing, for hard edges."""

    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [(0.0, 0.0, 0.0)] * (width * height)

    def get(self, x, y):
        return self.px[y * self.w + x]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def blend(self, x, y, c, a):
        if 0 <= x < self.w and 0 <= y < self.h and a > 0:
            i = y * self.w + x
            self.px[i] = mix(self.px[i], c, a)

    def fill_polygon(self, poly, shader):
        """Calls shader(x, y) for every pixel whose centre lies inside poly; a None result leaves
        the pixel as it is."""
        x0 = max(0, int(math.floor(min(p[0] for p in poly))))
        x1 = min(self.w - 1, int(math.ceil(max(p[0] for p in poly))))
        y0 = max(0, int(math.floor(min(p[1] for p in poly))))
        y1 = min(self.h - 1, int(math.ceil(max(p[1] for p in poly))))
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if point_in_polygon(x + 0.5, y + 0.5, poly):
                    c = shader(x, y)
                    if c is not None:
                        self.set(x, y, c)

    def rect(self, x0, y0, x1, y1, c):
        """Fills [x0, x1) x [y0, y1) with one colour."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y * self.w + x] = c

    def line(self, x0, y0, x1, y1, c, alpha=1.0):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for s in range(steps + 1):
            t = s / steps
            self.blend(int(round(x0 + (x1 - x0) * t)), int(round(y0 + (y1 - y0) * t)), c, alpha)

    def to_ppm(self):
        out = bytearray(b"P6\n%d %d\n255\n" % (self.w, self.h))
        for r, g, b in self.px:
            out += bytes((int(clamp(r, 0, 255) + 0.5), int(clamp(g, 0, 255) + 0.5),
                          int(clamp(b, 0, 255) + 0.5)))
        return bytes(out)


SAMPLE_W, SAMPLE_H = 555, 480

# 3 x 5 letters for the signpost.
GLYPHS = {
    "L": ["X..", "X..", "X..", "X..", "XXX"],
    "U": ["X.X", "X.X", "X.X", "X.X", "XXX"],
    "M": ["X.X", "XXX", "XXX", "X.X", "X.X"],
    "B": ["XX.", "X.X", "XX.", "X.X", "XX."],
    "R": ["XX.", "X.X", "XX.", "X.X", "X.X"],
    "I": ["XXX", ".X.", ".X.", ".X.", "XXX"],
    "S": [".XX", "X..", ".X.", "..X", "XX."],
    "C": [".XX", "X..", "X..", "X..", ".XX"],
    "A": [".X.", "X.X", "XXX", "X.X", "X.X"],
    "K": ["X.X", "X.X", "XX.", "X.X", "X.X"],
    "2": ["XX.", "..X", ".X.", "X..", "XXX"],
    "3": ["XX.", "..X", ".X.", "..X", "XX."],
    ">": ["X..", ".X.", "..X", ".X.", "X.."],
    " ": ["...", "...", "...", "...", "..."],
}


def sky_colour(y):
    t = clamp(y / 205.0) ** 0.85
    return mix((34, 78, 156), (196, 216, 236), t)


def ridge(x, base, height, freq, seed):
    """A mountain skyline: ridged fractal noise, so that peaks come out sharp."""
    v = 0.0
    amp, norm = 1.0, 0.0
    f = freq
    for o in range(5):
        n = value_noise(x * f, 0.5, seed + o * 37)
        v += amp * (1.0 - abs(2.0 * n - 1.0))
        norm += amp
        amp *= 0.5
        f *= 2.1
    return base - height * (v / norm)


def hill_line(x):
    return 172 + 9 * math.sin(x / 61.0 + 0.7) + 12 * (fbm(x / 90.0, 3.3, 3, 41) - 0.5)


def meadow_line(x):
    return 232 + 6 * math.sin(x / 83.0) + 6 * (fbm(x / 50.0, 9.1, 3, 43) - 0.5)


def lake_top(x):
    return 190 + ((x / 235.0) ** 3) * 60


def paint_sky(cv):
    sun_x, sun_y = 432.0, 52.0
    for y in range(0, 215):
        base = sky_colour(y)
        for x in range(cv.w):
            c = base
            d = math.hypot(x + 0.5 - sun_x, y + 0.5 - sun_y)
            glow = 70.0 * math.exp(-d / 55.0)
            c = (c[0] + glow, c[1] + glow * 0.92, c[2] + glow * 0.7)
            if d < 15.0:
                c = (255, 251, 228)
            if y < 170:
                n = fbm(x / 115.0, y / 34.0, 5, 11)
                density = smoothstep(0.50, 0.70, n) * (1.0 - smoothstep(120.0, 168.0, y))
                if density > 0.0:
                    below = fbm(x / 115.0, (y + 5) / 34.0, 5, 11)
                    lit = clamp(0.55 + (n - below) * 9.0)
                    cloud = mix((150, 160, 184), (250, 250, 252), lit)
                    c = mix(c, cloud, density)
            cv.set(x, y, c)


def paint_mountains(cv):
    margin = 120
    far = [ridge(x, 150, 78, 1 / 95.0, 21) for x in range(-margin, cv.w + margin)]
    near = [ridge(x, 178, 48, 1 / 70.0, 23) for x in range(-margin, cv.w + margin)]
    for x in range(cv.w):
        top = far[x + margin]
        for y in range(int(top), 200):
            fy = y + 0.5
            if fy < top:
                continue
            # A face is lit where the skyline, looked at over a span that widens with depth,
            # falls towards the sun on the right: ridges fan out downwards from every peak.
            depth = fy - top
            tex = fbm(x / 6.0, y / 4.0, 3, 31) - 0.5
            k = int(2 + depth * 0.7 + tex * 10)
            slope = far[min(len(far) - 1, x + margin + k)] - far[max(0, x + margin - k)]
            lit = clamp(slope * 0.08, -0.3, 0.3) + tex * 0.55
            rock = scale((116, 124, 146), 1.0 + lit)
            if depth < 10 + 22 * fbm(x / 14.0, y / 9.0, 3, 29) and fy < 128:
                rock = scale((238, 242, 250), 0.98 + lit * 0.6)
            c = mix(rock, sky_colour(fy), 0.3 + 0.4 * smoothstep(110, 175, fy))
            if fy >= near[x + margin]:
                tex2 = fbm(x / 5.0, y / 4.0, 3, 33) - 0.5
                c = mix(scale((62, 92, 96), 1.0 + tex2 * 0.8), sky_colour(fy), 0.28)
                # Dark firs along the nearer range's skyline.
                if hash01(x // 2, int(fy) // 3, 35) > 0.7 and fy < near[x + margin] + 8:
                    c = (40, 64, 58)
            cv.set(x, y, c)


def paint_hills(cv):
    """Patchwork fields with hedgerows between them: many hard colour edges."""
    fields = [(96, 148, 62), (160, 168, 70), (120, 96, 58), (78, 128, 52), (190, 176, 92),
              (104, 140, 58)]
    for x in range(cv.w):
        top = hill_line(x)
        for y in range(int(top), 245):
            fy = y + 0.5
            if fy < top:
                continue
            depth = fy - top
            band = depth + 7 * math.sin(x / 37.0 + depth / 20.0) + 0.035 * x
            k = int(band // 11)
            col = fields[(k * 7 + int((x + 13 * k) // 83)) % len(fields)]
            tex = fbm(x / 4.0, y / 2.0, 2, 51 + k) - 0.5
            c = scale(col, 1.0 + tex * 0.45 + (hash01(x, y, 53) - 0.5) * 0.18)
            if col == (120, 96, 58):
                # Ploughed field: furrows.
                if int(x * 0.55 + fy * 1.6) % 3 == 0:
                    c = scale(c, 0.62)
            edge = band - k * 11
            if edge < 1.6 or (x + 13 * k) % 83 < 2:
                c = scale((46, 78, 34), 1.0 + tex)  # hedgerow
            c = mix(c, sky_colour(150), 0.12 * (1.0 - smoothstep(0, 40, depth)))
            cv.set(x, y, c)


def paint_lake(cv):
    for x in range(0, 250):
        top = lake_top(x)
        bottom = meadow_line(x) + 2
        for y in range(int(top), int(bottom) + 1):
            fy = y + 0.5
            if fy < top or fy >= bottom:
                continue
            depth = (fy - top) / max(1.0, bottom - top)
            mirrored = sky_colour(max(0.0, 200 - (fy - top) * 3.0))
            c = mix(mirrored, (40, 78, 110), 0.35 + 0.35 * depth)
            ripple = math.sin(fy * 2.1 + 6.0 * fbm(x / 28.0, fy / 3.0, 3, 61))
            if ripple > 0.86:
                c = mix(c, (238, 244, 250), 0.85)
            elif ripple < -0.75:
                c = scale(c, 0.7)
            if fy - top < 3.5:
                c = mix(c, (58, 84, 52), 0.6)  # reflection of the far shore
            cv.set(x, y, c)


def paint_meadow(cv, path_at):
    for x in range(cv.w):
        top = meadow_line(x)
        for y in range(int(top), cv.h):
            fy = y + 0.5
            if fy < top:
                continue
            t = clamp((fy - top) / 250.0)
            base = mix((124, 162, 64), (54, 104, 34), t)
            tex = fbm(x / 9.0, y / 6.0, 3, 71) - 0.5
            c = scale(base, 1.0 + tex * 0.5 + (hash01(x, y, 73) - 0.5) * 0.3)
            if path_at(x + 0.5, fy):
                pebble = hash01(x // 2, y // 2, 75)
                c = scale((192, 168, 122), 1.0 + tex * 0.35 + (hash01(x, y, 77) - 0.5) * 0.2)
                if pebble > 0.93:
                    c = (120, 108, 92)
                elif pebble < 0.05:
                    c = (232, 222, 200)
            cv.set(x, y, c)


def path_half_width(y):
    return 4 + (y - 222) * 0.19


def path_centre(y):
    return 322 - (y - 222) * 0.25 - 18 * math.sin((y - 222) / 60.0)


def on_path(x, y):
    return y >= 222 and abs(x - path_centre(y)) < path_half_width(y)


def paint_grass(cv):
    rng = Rng(81)
    for _ in range(17000):
        bx = rng.uniform(-5, cv.w + 5)
        by = rng.uniform(226, cv.h + 8)
        if by < meadow_line(bx) + 1 or on_path(bx, by):
            continue
        near = clamp((by - 230) / 250.0)
        length = 3 + near * 16 * rng.uniform(0.6, 1.2)
        lean = rng.uniform(-0.45, 0.45)
        shade = rng.random()
        if shade < 0.4:
            c = (28, 62, 18)
        elif shade < 0.75:
            c = (176, 214, 96)
        else:
            c = (92, 146, 44)
        cv.line(bx, by, bx + lean * length, by - length, c)
    for _ in range(900):
        fx = int(rng.uniform(0, cv.w))
        fy = int(rng.uniform(240, cv.h))
        if fy < meadow_line(fx) + 4 or on_path(fx, fy):
            continue
        c = [(250, 220, 40), (248, 248, 240), (214, 40, 52), (150, 80, 200)][int(rng.random() * 4)]
        size = 1 if fy < 300 else 2
        for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1))[: 1 if size == 1 else 5]:
            cv.set(fx + dx, fy + dy, c)
        if size == 2:
            cv.set(fx, fy, (240, 190, 30))


def paint_tree(cv):
    cx, cy = 150.0, 136.0
    blobs = [(cx, cy, 36), (cx - 26, cy + 16, 24), (cx + 27, cy + 14, 25), (cx + 4, cy - 24, 24),
             (cx - 14, cy + 36, 20), (cx + 18, cy + 36, 20)]
    # Trunk with bark furrows, behind the crown.
    for y in range(150, 238):
        spread = 4 + max(0, y - 220) * 0.4
        for x in range(int(cx - spread), int(cx + spread) + 1):
            u = (x + 0.5 - (cx - spread)) / (2 * spread)
            c = scale((92, 64, 40), 0.7 + 0.6 * max(0.0, math.sin(u * math.pi)) ** 0.5)
            if int(x * 3 + fbm(x / 2.0, y / 9.0, 2, 91) * 10) % 4 == 0:
                c = scale(c, 0.55)
            cv.set(x, y, c)
    for y in range(60, 200):
        for x in range(100, 205):
            field = -1.0
            for bx, by, r in blobs:
                field = max(field, 1.0 - math.hypot(x + 0.5 - bx, y + 0.5 - by) / r)
            leaf = fbm(x / 3.0, y / 3.0, 3, 93)
            if field + (leaf - 0.5) * 0.35 <= 0.0:
                continue
            if field > 0.25 and fbm(x / 9.0, y / 9.0, 2, 95) < 0.28:
                continue  # gaps in the foliage, the sky shows through
            light = clamp(0.5 + ((x - cx) * 0.6 - (y - cy)) / 80.0)
            v = clamp(light * 0.7 + (leaf - 0.5) * 1.6 + 0.15)
            if v < 0.33:
                c = (24, 54, 22)
            elif v < 0.6:
                c = (50, 104, 36)
            elif v < 0.8:
                c = (92, 150, 50)
            else:
                c = (158, 196, 84)
            cv.set(x, y, scale(c, 1.0 + (hash01(x, y, 97) - 0.5) * 0.2))
    # The tree's shadow on the meadow.
    for y in range(234, 246):
        for x in range(130, 200):
            if ((x - 163) / 36.0) ** 2 + ((y - 239) / 6.0) ** 2 < 1.0:
                cv.set(x, y, scale(cv.get(x, y), 0.6))


def paint_house(cv):
    plaster = (234, 228, 210)
    beam = (72, 46, 30)

    def wall_shader(shade):
        def f(x, y):
            n = (hash01(x, y, 101) - 0.5) * 0.08 + (fbm(x / 6.0, y / 6.0, 2, 103) - 0.5) * 0.1
            return scale(plaster, shade + n)
        return f

    # Side wall, going back to the right, in shade.
    side = [(354, 170), (394, 161), (394, 214), (354, 223)]
    cv.fill_polygon(side, wall_shader(0.72))
    # Front wall with the gable.
    front = [(284, 170), (319, 140), (354, 170), (354, 223), (284, 223)]
    cv.fill_polygon(front, wall_shader(1.0))

    # Half-timbering on the front: frame, floor beam, braces.
    def thick_line(x0, y0, x1, y1, w, c):
        for k in range(w):
            cv.line(x0, y0 + k, x1, y1 + k, c)

    cv.rect(284, 170, 354, 173, beam)
    cv.rect(284, 196, 354, 199, beam)
    cv.rect(284, 220, 354, 223, beam)
    cv.rect(284, 170, 287, 223, beam)
    cv.rect(351, 170, 354, 223, beam)
    cv.rect(318, 146, 321, 170, beam)
    thick_line(287, 218, 302, 199, 3, beam)
    thick_line(351, 218, 336, 199, 3, beam)
    for x in range(354, 395):
        t = (x - 354) / 40.0
        for yy in (170 - 9 * t, 196 - 9 * t, 220 - 9 * t):
            for k in range(3):
                cv.set(x, int(yy) + k, scale(beam, 0.8))
    cv.rect(372, 163, 375, 217, scale(beam, 0.8))

    # Windows: dark panes reflecting the sky, white crossbars.
    def window(x0, y0, w, h, skew=0.0):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                yy = int(round(y - skew * (x - x0)))
                g = (y - y0) / h
                c = mix((120, 150, 190), (30, 40, 62), g)
                if (x - x0) + (y - y0) * 0.6 < w * 0.5 and (x - x0) + (y - y0) * 0.6 > w * 0.3:
                    c = mix(c, (220, 230, 245), 0.5)  # a glint
                if x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1) or x == x0 + w // 2 or \
                        y == y0 + h // 2:
                    c = (246, 246, 240)
                cv.set(x, yy, c)

    window(292, 177, 14, 15)
    window(332, 177, 14, 15)
    window(312, 152, 5, 12)
    window(323, 152, 5, 12)
    window(379, 176, 10, 13, skew=0.225)
    # Door with planks and a knob.
    for y in range(201, 220):
        for x in range(312, 328):
            c = scale((128, 78, 42), 1.0 + (fbm(x / 1.5, y / 12.0, 2, 105) - 0.5) * 0.5)
            if (x - 312) % 4 == 0:
                c = scale(c, 0.6)
            cv.set(x, y, c)
    cv.rect(324, 210, 326, 212, (230, 200, 90))
    cv.rect(310, 220, 330, 223, (150, 146, 140))  # step

    # Roof: the side plane over the side wall, laid with staggered tiles.
    p0, p1, p3 = (356.0, 172.0), (398.0, 163.0), (319.0, 138.0)
    ex, ey = p1[0] - p0[0], p1[1] - p0[1]
    rx, ry = p3[0] - p0[0], p3[1] - p0[1]
    det = ex * ry - ey * rx
    roof = [p0, p1, (p1[0] + rx, p1[1] + ry), p3]

    def tiles(x, y):
        dx, dy = x + 0.5 - p0[0], y + 0.5 - p0[1]
        u = (dx * ry - dy * rx) / det  # along the eaves
        v = (ex * dy - ey * dx) / det  # up towards the ridge
        row = int(v * 9)
        fv = v * 9 - row
        col_u = u * 9 + (0.5 if row % 2 else 0.0)
        c = scale((178, 66, 44), 0.85 + 0.3 * fv + (hash01(int(col_u), row, 107) - 0.5) * 0.25)
        if fv < 0.16:
            c = (84, 30, 22)
        elif col_u - math.floor(col_u) < 0.08:
            c = (110, 42, 30)
        return c

    cv.fill_polygon(roof, tiles)
    # Barge boards along the gable.
    thick_line(281, 171, 319, 137, 3, (60, 38, 26))
    thick_line(319, 137, 357, 171, 3, (60, 38, 26))
    thick_line(319, 136, 360, 127, 2, (60, 38, 26))
    # Chimney in brick.
    for y in range(118, 152):
        for x in range(370, 381):
            if y > 148 - (x - 370) * 0.2:
                continue
            mortar = (y - 118) % 4 == 3 or (x - 370 + (4 if ((y - 118) // 4) % 2 else 0)) % 8 == 0
            c = (196, 188, 170) if mortar else scale((150, 64, 46), 0.9 + hash01(x, y, 109) * 0.25)
            cv.set(x, y, c)
    cv.rect(369, 116, 382, 119, (80, 70, 64))


def paint_fence(cv):
    for x0 in range(176, 456, 7):
        if abs(x0 + 1.5 - path_centre(238)) < path_half_width(238) + 2:
            continue
        top = 226 + (1 if (x0 // 7) % 2 else 0)
        for y in range(top, 244):
            for x in range(x0, x0 + 3):
                if y == top and x != x0 + 1:
                    continue
                cv.set(x, y, (238, 236, 226) if x < x0 + 2 else (176, 172, 160))
            cv.set(x0 + 3, y, scale(cv.get(x0 + 3, y), 0.6))  # shadow
    for rail_y in (231, 239):
        for x in range(176, 456):
            if abs(x + 0.5 - path_centre(rail_y)) < path_half_width(rail_y) + 2:
                continue
            cv.set(x, rail_y, (210, 206, 196))
            cv.set(x, rail_y + 1, (120, 116, 106))


def paint_rocks(cv):
    rng = Rng(121)
    light = (-0.6, -0.8)
    for cx, cy, r in ((52, 286, 30), (96, 300, 20), (18, 312, 22), (130, 290, 13), (440, 300, 16),
                      (70, 392, 36), (480, 410, 30)):
        n = 9
        pts = []
        for k in range(n):
            a = 2 * math.pi * k / n + rng.uniform(-0.2, 0.2)
            rr = r * rng.uniform(0.75, 1.05)
            pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a) * 0.7))
        peak = (cx + rng.uniform(-0.3, 0.1) * r, cy - 0.25 * r)
        # Shadow on the grass below the rock.
        for y in range(int(cy), int(cy + r * 0.9)):
            for x in range(int(cx - r * 1.1), int(cx + r * 1.3)):
                ex, ey = (x - cx - r * 0.15) / (r * 1.1), (y - cy - r * 0.45) / (r * 0.35)
                if ex * ex + ey * ey < 1:
                    cv.set(x, y, scale(cv.get(x, y), 0.55))
        for k in range(n):
            a, b = pts[k], pts[(k + 1) % n]
            # Facet shade from the direction of its outer edge (a flat-shaded stone).
            mx, my = (a[0] + b[0]) / 2 - peak[0], (a[1] + b[1]) / 2 - peak[1]
            ln = math.hypot(mx, my) or 1.0
            lit = clamp(0.8 + 0.45 * ((mx / ln) * light[0] + (my / ln) * light[1]), 0.45, 1.25)

            def stone(x, y, lit=lit):
                speck = hash01(x, y, 123)
                c = scale((174, 168, 156), lit + (fbm(x / 3.0, y / 3.0, 2, 125) - 0.5) * 0.35)
                if speck > 0.96:
                    c = (220, 214, 200)
                elif speck < 0.04:
                    c = (60, 58, 56)
                if fbm(x / 5.0, y / 5.0, 2, 127) > 0.7:
                    c = mix(c, (168, 170, 70), 0.6)  # lichen
                return c

            cv.fill_polygon([peak, a, b], stone)
            cv.line(a[0], a[1], b[0], b[1], (44, 42, 40))
        for k in range(0, n, 3):
            cv.line(peak[0], peak[1], pts[k][0], pts[k][1], (70, 68, 64), 0.8)


def paint_blanket(cv):
    corners = ((252.0, 268.0), (392.0, 262.0), (420.0, 312.0), (238.0, 318.0))

    def bilinear_inverse(px, py):
        # Solve by Newton iteration; the quad is convex and mildly skewed, so it converges fast.
        u, v = 0.5, 0.5
        for _ in range(8):
            (x0, y0), (x1, y1), (x2, y2), (x3, y3) = corners
            fx = (1 - v) * ((1 - u) * x0 + u * x1) + v * ((1 - u) * x3 + u * x2) - px
            fy = (1 - v) * ((1 - u) * y0 + u * y1) + v * ((1 - u) * y3 + u * y2) - py
            dxu = (1 - v) * (x1 - x0) + v * (x2 - x3)
            dyu = (1 - v) * (y1 - y0) + v * (y2 - y3)
            dxv = (1 - u) * (x3 - x0) + u * (x2 - x1)
            dyv = (1 - u) * (y3 - y0) + u * (y2 - y1)
            det = dxu * dyv - dxv * dyu
            u -= (fx * dyv - fy * dxv) / det
            v -= (dxu * fy - dyu * fx) / det
        return u, v

    def checks(x, y):
        u, v = bilinear_inverse(x + 0.5, y + 0.5)
        cell = (int(u * 12) + int(v * 6)) % 2
        fold = 0.88 + 0.16 * math.cos(u * 9.0)
        c = (204, 32, 44) if cell else (242, 238, 228)
        return scale(c, fold + (hash01(x, y, 131) - 0.5) * 0.06)

    # Shadow first, then the cloth.
    cv.fill_polygon([(p[0] + 3, p[1] + 3) for p in corners],
                    lambda x, y: scale(cv.get(x, y), 0.6))
    cv.fill_polygon(list(corners), checks)


def paint_sign(cv):
    post_x, top = 210, 244
    for y in range(top, 282):
        cv.set(post_x, y, (90, 62, 40))
        cv.set(post_x + 1, y, (60, 40, 26))
    x0, y0, w, h = 186, top - 2, 50, 17
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            c = scale((196, 156, 98), 0.9 + (fbm(x / 8.0, y / 1.5, 2, 141) - 0.5) * 0.5)
            if x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1):
                c = (70, 48, 30)
            cv.set(x, y, c)
    for line, text in enumerate(("LUMBRISCA", "> 3 KM")):
        tx = x0 + 3 + (0 if line == 0 else 8)
        ty = y0 + 2 + line * 7
        for ch in text:
            for gy, row in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(row):
                    if bit == "X":
                        cv.set(tx + gx, ty + gy, (34, 24, 18))
            tx += 5 if ch != " " else 3


def finish(cv):
    """Film grain and a slight vignette, so that no area is perfectly flat."""
    for y in range(cv.h):
        for x in range(cv.w):
            r, g, b = cv.get(x, y)
            dx = (x - cv.w / 2) / cv.w
            dy = (y - cv.h / 2) / cv.h
            f = 1.0 - 0.25 * (dx * dx + dy * dy)
            n = (hash01(x, y, 151) - 0.5) * 8
            cv.set(x, y, (r * f + n, g * f + n, b * f + n))


def render_sample():
    cv = Canvas(SAMPLE_W, SAMPLE_H)
    paint_sky(cv)
    paint_mountains(cv)
    paint_hills(cv)
    paint_lake(cv)
    paint_meadow(cv, on_path)
    paint_tree(cv)
    paint_house(cv)
    paint_fence(cv)
    paint_grass(cv)
    paint_blanket(cv)
    paint_rocks(cv)
    paint_sign(cv)
    finish(cv)
    return cv


def convert_to_gif(ppm, gif_path):
    convert = shutil.which("convert")
    if convert is None:
        sys.exit("make_assets: sample.gif needs ImageMagick's convert (Debian: imagemagick)")
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "sample.ppm")
        with open(src, "wb") as f:
            f.write(ppm)
        # Quantizing in YIQ keeps stray hues (a violet flower's entry) out of the dithered sky.
        subprocess.run([convert, src, "-strip", "-quantize", "YIQ", "-dither", "FloydSteinberg",
                        "-colors", "256", "gif87:" + gif_path], check=True)
    with open(gif_path, "rb") as f:
        head = f.read(13)
    width, height = struct.unpack("<HH", head[6:10])
    flags = head[10]
    if head[:6] != b"GIF87a" or (width, height) != (SAMPLE_W, SAMPLE_H) or \
            not flags & 0x80 or (flags & 0x07) != 7:
        sys.exit("make_assets: convert did not write a %dx%d GIF87a with a 256-colour palette"
                 % (SAMPLE_W, SAMPLE_H))


# ---------------------------------------------------------------------------------------------
# Icon and cursor: supersampled vector drawings reduced to 32 x 32 with a 1-bit mask

ICON_SIZE = 32
SUPERSAMPLE = 4


def supersample(sample_colour, size):
    """Samples a size x size picture SUPERSAMPLE^2 times per pixel with sample_colour(x, y) ->
    (r, g, b) or None (transparent). Returns rows of (mean colour of the opaque samples or
    None, fraction of the samples that are opaque)."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc, count = [0.0, 0.0, 0.0], 0
            for sy in range(n):
                for sx in range(n):
                    c = sample_colour(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    if c is not None:
                        count += 1
                        for k in range(3):
                            acc[k] += c[k]
            mean = tuple(int(clamp(a / count, 0, 255) + 0.5) for a in acc) if count else None
            row.append((mean, count / (n * n)))
        rows.append(row)
    return rows


def render_small(sample_colour):
    """Renders a 32 x 32 picture from sample_colour(x, y): a pixel is opaque when at least half
    of its samples are; its colour is the mean of its opaque samples. Returns rows of colours
    or None."""
    return [[mean if coverage >= 0.5 else None for mean, coverage in row]
            for row in supersample(sample_colour, ICON_SIZE)]


def add_outline(rows, colour):
    """Gives the silhouette a 1-pixel border (4-neighbours of opaque pixels), so that the small
    picture stands out on any background."""
    out = [list(r) for r in rows]
    for y in range(ICON_SIZE):
        for x in range(ICON_SIZE):
            if rows[y][x] is not None:
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                xx, yy = x + dx, y + dy
                if 0 <= xx < ICON_SIZE and 0 <= yy < ICON_SIZE and rows[yy][xx] is not None:
                    out[y][x] = colour
                    break
    return out


def write_ico(path, rows, hotspot=None):
    """Writes a single-image 32 x 32 ICO (or, given a hot spot, CUR) with an 8-bit palette
    bitmap and its AND mask. Index 0 is black and is what transparent pixels hold, so that
    they leave the screen unchanged (AND 1, XOR 0)."""
    colours = sorted({c for r in rows for c in r if c is not None})
    colours = [c for c in colours if c != (0, 0, 0)]
    if len(colours) > 255:
        sys.exit("make_assets: %s has %d colours, more than a palette holds" % (path, len(colours)))
    if len(colours) <= 16:
        sys.exit("make_assets: %s has only %d colours; it is meant to be a 256-colour picture"
                 % (path, len(colours)))
    palette = [(0, 0, 0)] + colours
    index = {c: i for i, c in enumerate(palette)}
    palette += [(0, 0, 0)] * (256 - len(palette))

    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(ICON_SIZE)):  # bitmaps are stored bottom-up
        bits = 0
        for x in range(ICON_SIZE):
            c = rows[y][x]
            xor.append(0 if c is None else index[c])
            bits = (bits << 1) | (1 if c is None else 0)
        mask += bits.to_bytes(ICON_SIZE // 8, "big")  # 32 bits: already a multiple of 4 bytes
    header = struct.pack("<IiiHHIIiiII", 40, ICON_SIZE, ICON_SIZE * 2, 1, 8, 0,
                         len(xor) + len(mask), 0, 0, 256, 0)
    image = header + b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette) + \
        bytes(xor) + bytes(mask)
    if hotspot is None:
        kind, planes_or_x, bits_or_y = 1, 1, 8
    else:
        kind, (planes_or_x, bits_or_y) = 2, hotspot
    directory = struct.pack("<HHH", 0, kind, 1) + \
        struct.pack("<BBBBHHII", ICON_SIZE, ICON_SIZE, 0, 0, planes_or_x, bits_or_y, len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


def cubes_sampler(size):
    """The cube drawing for a square picture of `size` pixels (laid out on 32 and scaled with
    the size): returns sample(x, y) -> face colour or None, and the faces' polygons."""
    k = size / ICON_SIZE
    s = 8.6 * k
    c30 = math.cos(math.pi / 6)

    def project(X, Y, Z):
        return (X - Y) * c30 * s, (X + Y) * 0.5 * s - Z * s

    # The three cubes span 2 * sqrt(3) * s across and 3.5 * s in height; centre them.
    ox, oy = 16.0 * k, 16.0 * k + 0.25 * s
    faces = []  # (polygon, base colour, shade, outline colour)
    cubes = [((1, 0, 0), (214, 38, 38)), ((0, 1, 0), (38, 170, 58)), ((0, 0, 1), (44, 92, 222))]
    for (X, Y, Z), base in cubes:
        def p(dx, dy, dz):
            x, y = project(X + dx, Y + dy, Z + dz)
            return x + ox, y + oy
        top = [p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1)]
        right = [p(1, 0, 1), p(1, 0, 0), p(1, 1, 0), p(1, 1, 1)]  # the X + 1 face
        left = [p(0, 1, 1), p(1, 1, 1), p(1, 1, 0), p(0, 1, 0)]   # the Y + 1 face
        faces.append((top, base, "top"))
        faces.append((left, base, "left"))
        faces.append((right, base, "right"))

    def sample(x, y):
        for poly, base, kind in faces:
            if not point_in_polygon(x, y, poly):
                continue
            # A gentle gradient over each face, light falling from the upper left.
            g = clamp((y - poly[0][1]) / (1.6 * s))
            if kind == "top":
                c = mix(mix(base, (255, 255, 255), 0.55), mix(base, (255, 255, 255), 0.25), g)
            elif kind == "left":
                c = mix(base, scale(base, 0.78), g)
            else:
                c = mix(scale(base, 0.62), scale(base, 0.42), g)
            if edge_distance(x, y, poly) < 0.55 * k:
                c = scale(base, 0.3)
            return c
        return None

    return sample, [f[0] for f in faces]


def edge_distance(x, y, poly):
    best = 1e9
    for i in range(len(poly)):
        (ax, ay), (bx, by) = poly[i], poly[(i + 1) % len(poly)]
        vx, vy = bx - ax, by - ay
        t = clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy))
        best = min(best, math.hypot(x - ax - t * vx, y - ay - t * vy))
    return best


def cubes_icon():
    """Three isometric cubes: red and green side by side, blue on top of them."""
    sample, _ = cubes_sampler(ICON_SIZE)
    return add_outline(render_small(sample), (24, 24, 30))


# The desktop's icon theme sizes, drawn afresh at each size rather than scaled from 32 x 32.
THEME_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
OUTLINE_COLOUR = (24, 24, 30)


def cubes_theme_icon(size):
    """The cube drawing at `size` x `size` with antialiased edges: rows of (r, g, b, a). Around
    the silhouette runs a dark rim as wide as the icon's outline pixel is at 32 x 32 (at
    least 0.7 pixels), so that the cubes stand out on any background."""
    sample, polygons = cubes_sampler(size)
    rim = max(0.7, size / ICON_SIZE)
    x0 = min(p[0] for poly in polygons for p in poly) - rim
    x1 = max(p[0] for poly in polygons for p in poly) + rim
    y0 = min(p[1] for poly in polygons for p in poly) - rim
    y1 = max(p[1] for poly in polygons for p in poly) + rim

    def with_rim(x, y):
        c = sample(x, y)
        if c is not None or not (x0 <= x <= x1 and y0 <= y <= y1):
            return c
        if min(edge_distance(x, y, poly) for poly in polygons) < rim:
            return OUTLINE_COLOUR
        return None

    return [[(0, 0, 0, 0) if mean is None else mean + (int(255 * coverage + 0.5),)
             for mean, coverage in row]
            for row in supersample(with_rim, size)]


def write_png(path, rows):
    """Writes 8-bit RGBA rows as a PNG (no ancillary chunks, so the bytes depend on the
    pixels alone)."""
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + \
        chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def brush_cursor():
    """A paint brush lying diagonally, handle up to the right, bristle tip at the lower left."""
    tip = (BRUSH_HOT_X + 1.5, BRUSH_HOT_Y - 0.5)
    end = (29.5, 2.5)
    length = math.hypot(end[0] - tip[0], end[1] - tip[1])
    ux, uy = (end[0] - tip[0]) / length, (end[1] - tip[1]) / length  # along the brush
    nx, ny = -uy, ux                                                   # across it

    bristle_end, ferrule_end = 11.0, 17.0

    def half_width(t):
        if t < bristle_end:          # bristles: a rounded point widening to the ferrule
            return 0.7 + 2.2 * math.sqrt(t / bristle_end)
        if t < ferrule_end:
            return 3.1
        return 2.2 - 0.5 * (t - ferrule_end) / (length - ferrule_end)

    def sample(x, y):
        dx, dy = x - tip[0], y - tip[1]
        t = dx * ux + dy * uy
        w = dx * nx + dy * ny
        if t < -0.6 or t > length:
            return None
        hw = half_width(max(t, 0.0))
        if t < 0.0:
            hw = math.sqrt(max(0.0, 0.36 - t * t)) + 0.1
        if abs(w) > hw:
            return None
        across = w / hw                      # -1 .. 1 over the round section
        light = 0.75 + 0.35 * (-across) - 0.25 * across * across
        if t < bristle_end:
            hair = 0.85 + 0.15 * math.cos(across * 9.0)
            if t < 4.0:
                c = mix((40, 90, 220), (30, 60, 170), t / 4.0)        # wet blue paint
            else:
                c = mix((196, 160, 110), (120, 90, 60), (t - 4.0) / 7.0)
            return scale(c, light * hair)
        if t < ferrule_end:
            band = (t - bristle_end) % 3.0 < 0.6
            c = (120, 124, 134) if band else (184, 188, 198)
            shine = 90.0 * math.exp(-((across + 0.45) / 0.3) ** 2)
            c = scale(c, 0.6 + 0.45 * (0.5 - 0.5 * across))
            return (c[0] + shine, c[1] + shine, c[2] + shine)
        if length - t < 1.0:
            return scale((60, 30, 20), light)
        grain = 0.92 + 0.08 * math.sin(t * 2.3 + across * 2.0)
        return scale(mix((196, 56, 36), (150, 36, 26), (t - ferrule_end) / (length - ferrule_end)),
                     light * grain)

    rows = add_outline(render_small(sample), (12, 12, 12))
    # The outline leaves the rounded tip two pixels wide on the diagonal; one drop of paint in
    # the corner between them makes a single pixel the point of the brush, and the hot spot.
    rows[BRUSH_HOT_Y][BRUSH_HOT_X] = (20, 40, 130)
    opaque = [(x, y) for y in range(ICON_SIZE) for x in range(ICON_SIZE) if rows[y][x] is not None]
    reach = sorted(opaque, key=lambda p: (p[0] + 0.5) * ux + (p[1] + 0.5) * uy)
    if reach[0] != (BRUSH_HOT_X, BRUSH_HOT_Y) or \
            abs((reach[1][0] - reach[0][0]) * ux + (reach[1][1] - reach[0][1]) * uy) < 0.5:
        sys.exit("make_assets: the hot spot %s is not the single tip of the brush"
                 % ((BRUSH_HOT_X, BRUSH_HOT_Y),))
    return rows


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "lumbrisca.ico"), cubes_icon())
    write_ico(os.path.join(out, "brush.cur"), brush_cursor(), hotspot=(BRUSH_HOT_X, BRUSH_HOT_Y))
    os.makedirs(os.path.join(out, "icons"), exist_ok=True)
    for size in THEME_ICON_SIZES:
        write_png(os.path.join(out, "icons", "%d.png" % size), cubes_theme_icon(size))
    convert_to_gif(render_sample().to_ppm(), os.path.join(out, "sample.gif"))


if __name__ == "__main__":
    main()
