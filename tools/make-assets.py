#!/usr/bin/python3
"""Generates the program's assets under assets/: toolbar, tray and contact icons, the logo,
the banners and posters, the about artwork, the new-mail chime, the skin archive and the
country and city lists.

Run it again after a change: it writes the same bytes for the same fonts and Pillow, so the
committed files only change when the drawing does.

    /usr/bin/python3 tools/make-assets.py [--sheet /tmp/contact-sheet.png]

Needs Debian's python3-pil and the fonts-lato and fonts-dejavu-core packages.
"""

import argparse
import io
import math
import os
import struct
import sys
import wave
import zipfile

from PIL import Image, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
ASSETS = os.path.join(ROOT, "assets")

# Sizes of the program's icon: what menus, trays, task bars and docks ask for.
APP_ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

# Drawing happens at SS times the target size, then is boxed down: smooth edges everywhere.
SS = 8

# Brand palette: deep blue to teal, an orange accent, a red only for alerts.
NAVY = (9, 55, 92)
BLUE = (18, 98, 150)
TEAL = (20, 150, 180)
SKY = (110, 200, 225)
ORANGE = (247, 148, 30)
ORANGE_LIGHT = (255, 190, 90)
RED = (226, 48, 48)
WHITE = (255, 255, 255)
INK = (33, 47, 61)
MIST = (236, 242, 247)

FONT_DIRS = ["/usr/share/fonts/truetype/lato", "/usr/share/fonts/truetype/dejavu"]
FONTS = {
    "black": ["Lato-Black.ttf", "DejaVuSans-Bold.ttf"],
    "bold": ["Lato-Bold.ttf", "DejaVuSans-Bold.ttf"],
    "semibold": ["Lato-Semibold.ttf", "DejaVuSans-Bold.ttf"],
    "regular": ["Lato-Regular.ttf", "DejaVuSans.ttf"],
    "italic": ["Lato-Italic.ttf", "DejaVuSans-Oblique.ttf"],
    "dejavu-bold": ["DejaVuSans-Bold.ttf"],
}
_font_cache = {}


def font(kind, px):
    key = (kind, px)
    if key not in _font_cache:
        for name in FONTS[kind]:
            for d in FONT_DIRS:
                path = os.path.join(d, name)
                if os.path.exists(path):
                    _font_cache[key] = ImageFont.truetype(path, px)
                    break
            if key in _font_cache:
                break
        else:
            sys.exit("make-assets: no font for %s (install fonts-lato fonts-dejavu-core)" % kind)
    return _font_cache[key]


# ---------------------------------------------------------------------------------------
# Small drawing kit: every shape is an alpha mask that is filled with a colour or gradient.


def new_mask(size):
    return Image.new("L", size, 0)


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def lighten(c, t):
    return lerp(c, WHITE, t)


def darken(c, t):
    return lerp(c, (0, 0, 0), t)


def gradient(size, c1, c2, vertical=True):
    w, h = size
    n = h if vertical else w
    strip = Image.new("RGB", (1, n) if vertical else (n, 1))
    for i in range(n):
        t = i / max(1, n - 1)
        strip.putpixel((0, i) if vertical else (i, 0), lerp(c1, c2, t))
    return strip.resize(size, Image.Resampling.NEAREST).convert("RGBA")


def diagonal_gradient(size, c1, c2):
    w, h = size
    g = Image.new("RGB", size)
    px = g.load()
    span = w + h - 2 or 1
    for y in range(h):
        for x in range(w):
            px[x, y] = lerp(c1, c2, (x + y) / span)
    return g.convert("RGBA")


def fill(img, mask, paint, opacity=1.0):
    """Composite paint (a colour or an RGBA image) through mask onto img in place."""
    if isinstance(paint, tuple):
        layer = Image.new("RGBA", img.size, paint[:3] + (255,))
    else:
        layer = paint.copy()
    a = mask if opacity >= 1.0 else mask.point(lambda v: int(v * opacity))
    layer.putalpha(a)
    img.alpha_composite(layer)


def downsample(img, size):
    """Box-filter an RGBA image down with premultiplied alpha (no dark fringes)."""
    return img.convert("RGBa").resize(size, Image.Resampling.BOX).convert("RGBA")


def rounded(size, box, r):
    m = new_mask(size)
    ImageDraw.Draw(m).rounded_rectangle(box, radius=r, fill=255)
    return m


def ellipse(size, box):
    m = new_mask(size)
    ImageDraw.Draw(m).ellipse(box, fill=255)
    return m


def polygon(size, pts):
    m = new_mask(size)
    ImageDraw.Draw(m).polygon(pts, fill=255)
    return m


def stroke(size, pts, width):
    m = new_mask(size)
    d = ImageDraw.Draw(m)
    d.line(pts, fill=255, width=int(width), joint="curve")
    r = width / 2
    for x, y in (pts[0], pts[-1]):
        d.ellipse((x - r, y - r, x + r, y + r), fill=255)
    return m


def text_mask(size, xy, txt, fnt, anchor="mm"):
    m = new_mask(size)
    ImageDraw.Draw(m).text(xy, txt, font=fnt, fill=255, anchor=anchor)
    return m


def subtract(a, b):
    from PIL import ImageChops
    return ImageChops.subtract(a, b)


def union(a, b):
    from PIL import ImageChops
    return ImageChops.lighter(a, b)


def shadow(img, mask, offset, blur, opacity, colour=(0, 0, 0)):
    sh = mask.filter(ImageFilter.GaussianBlur(blur)) if blur > 0 else mask
    moved = Image.new("L", img.size, 0)
    moved.paste(sh, (int(offset[0]), int(offset[1])))
    fill(img, moved, colour, opacity)


# ---------------------------------------------------------------------------------------
# ICO files: classic 32-bit DIB entries with an AND mask, readable by every loader. The
# first entry is the size the program shows (32 x 32), since a plain image reader takes it.


def ico_bytes(images):
    entries = []
    for im in images:
        w, h = im.size
        rgba = im.convert("RGBA")
        px = rgba.load()
        xor = bytearray()
        for y in range(h - 1, -1, -1):
            for x in range(w):
                r, g, b, a = px[x, y]
                xor += bytes((b, g, r, a))
        row_bytes = ((w + 31) // 32) * 4
        andm = bytearray()
        for y in range(h - 1, -1, -1):
            row = bytearray(row_bytes)
            for x in range(w):
                if px[x, y][3] == 0:
                    row[x // 8] |= 0x80 >> (x % 8)
            andm += row
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(andm),
                             0, 0, 0, 0)
        entries.append((w, h, header + bytes(xor) + bytes(andm)))
    out = io.BytesIO()
    out.write(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for w, h, data in entries:
        out.write(struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset))
        offset += len(data)
    for _, _, data in entries:
        out.write(data)
    return out.getvalue()


def icon_sizes(draw_fn, sizes, **kw):
    return [downsample(draw_fn(n * SS, **kw), (n, n)) for n in sizes]


# ---------------------------------------------------------------------------------------
# Glyphs, drawn in a square of side S (already supersampled).


def envelope_masks(S, x0, y0, x1, y1):
    """Body and the V of the flap of an envelope in the given box."""
    w = x1 - x0
    body = rounded((S, S), (x0, y0, x1, y1), max(1, w * 0.09))
    mid = ((x0 + x1) / 2, y0 + (y1 - y0) * 0.56)
    lw = max(SS * 0.9, w * 0.075)
    flap = stroke((S, S), [(x0 + lw * 0.7, y0 + lw * 0.7), mid, (x1 - lw * 0.7, y0 + lw * 0.7)], lw)
    return body, flap


def person_mask(S, cx, top, scale):
    """Head and shoulders silhouette, scale = total height."""
    m = new_mask((S, S))
    d = ImageDraw.Draw(m)
    hr = scale * 0.22
    hy = top + hr
    d.ellipse((cx - hr, hy - hr, cx + hr, hy + hr), fill=255)
    bw = scale * 0.40
    by = top + scale * 0.50
    d.rounded_rectangle((cx - bw, by, cx + bw, top + scale + bw), radius=bw * 0.9, fill=255)
    clip = new_mask((S, S))
    ImageDraw.Draw(clip).rectangle((0, 0, S, top + scale), fill=255)
    from PIL import ImageChops
    return ImageChops.multiply(m, clip)


def badge(img, S, cx, cy, r, colour, glyph=None, ring=WHITE):
    ring_r = r + max(SS, r * 0.18)
    fill(img, ellipse((S, S), (cx - ring_r, cy - ring_r, cx + ring_r, cy + ring_r)), ring)
    fill(img, ellipse((S, S), (cx - r, cy - r, cx + r, cy + r)), colour)
    lw = max(SS * 1.1, r * 0.36)
    if glyph == "plus":
        a = r * 0.55
        fill(img, union(stroke((S, S), [(cx - a, cy), (cx + a, cy)], lw),
                        stroke((S, S), [(cx, cy - a), (cx, cy + a)], lw)), WHITE)
    elif glyph == "down":
        a = r * 0.55
        fill(img, stroke((S, S), [(cx, cy - a), (cx, cy + a * 0.7)], lw), WHITE)
        fill(img, stroke((S, S), [(cx - a * 0.8, cy + a * 0.05), (cx, cy + a * 0.8),
                                  (cx + a * 0.8, cy + a * 0.05)], lw), WHITE)


def tile(img, S, lit, inset=0.07):
    """The rounded brand tile every toolbar picture stands on; lit = the hover look."""
    m = S * inset
    box = (m, m, S - m, S - m)
    r = S * 0.22
    mask = rounded((S, S), box, r)
    if lit:
        glow = rounded((S, S), (m * 0.4, m * 0.4, S - m * 0.4, S - m * 0.4), r * 1.1)
        fill(img, glow.filter(ImageFilter.GaussianBlur(S * 0.045)), ORANGE_LIGHT, 0.95)
        fill(img, mask, diagonal_gradient((S, S), lighten(TEAL, 0.25), lighten(BLUE, 0.15)))
    else:
        shadow(img, mask, (0, S * 0.025), S * 0.02, 0.30, NAVY)
        fill(img, mask, diagonal_gradient((S, S), TEAL, NAVY))
    # soft top sheen for depth without looking glossy
    sheen = rounded((S, S), (m, m, S - m, S * 0.52), r)
    fill(img, sheen, WHITE, 0.16 if lit else 0.08)
    if lit:
        ring = subtract(mask, rounded((S, S), (m + S * 0.035,) * 2 + (S - m - S * 0.035,) * 2, r * 0.85))
        fill(img, ring, ORANGE_LIGHT, 0.9)
    return box


def draw_newmail(S, lit=False):
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    tile(img, S, lit)
    body, flap = envelope_masks(S, S * 0.20, S * 0.28, S * 0.74, S * 0.66)
    fill(img, body, WHITE)
    fill(img, flap, BLUE if not lit else TEAL)
    badge(img, S, S * 0.72, S * 0.70, S * 0.15, ORANGE, "plus")
    return img


def draw_email(S, lit=False):
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    tile(img, S, lit)
    # a plain envelope: its light body carries the red message count drawn over it
    body, flap = envelope_masks(S, S * 0.22, S * 0.24, S * 0.82, S * 0.68)
    fill(img, body, WHITE)
    fill(img, flap, lighten(BLUE, 0.55) if not lit else lighten(TEAL, 0.45))
    badge(img, S, S * 0.25, S * 0.73, S * 0.14, ORANGE, "down")
    return img


def draw_adduser(S, lit=False):
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    tile(img, S, lit)
    person = person_mask(S, S * 0.44, S * 0.20, S * 0.60)
    clip = rounded((S, S), (S * 0.07, S * 0.07, S * 0.93, S * 0.93), S * 0.22)
    from PIL import ImageChops
    fill(img, ImageChops.multiply(person, clip), WHITE)
    badge(img, S, S * 0.71, S * 0.69, S * 0.15, ORANGE, "plus")
    return img


def draw_help(S, lit=False):
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    tile(img, S, lit)
    r = S * 0.29
    c = S / 2
    fill(img, ellipse((S, S), (c - r, c - r, c + r, c + r)), WHITE)
    fill(img, text_mask((S, S), (c, c + S * 0.01), "?", font("dejavu-bold", int(S * 0.42))),
         BLUE if not lit else TEAL)
    return img


def draw_find(S, lit=False):
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    tile(img, S, lit)
    cx, cy, r = S * 0.44, S * 0.43, S * 0.17
    lw = S * 0.085
    ring = subtract(ellipse((S, S), (cx - r - lw / 2, cy - r - lw / 2, cx + r + lw / 2, cy + r + lw / 2)),
                    ellipse((S, S), (cx - r + lw / 2, cy - r + lw / 2, cx + r - lw / 2, cy + r - lw / 2)))
    glass = ellipse((S, S), (cx - r, cy - r, cx + r, cy + r))
    fill(img, glass, WHITE, 0.25)
    fill(img, ring, WHITE)
    k = r / math.sqrt(2)
    handle = stroke((S, S), [(cx + k + lw * 0.35, cy + k + lw * 0.35), (S * 0.73, S * 0.72)], lw * 1.35)
    fill(img, handle, ORANGE if not lit else ORANGE_LIGHT)
    return img


# ---------------------------------------------------------------------------------------
# Tray and application marks.


def draw_mark(S, state="plain"):
    """The app mark: blue tile, white envelope. state: plain, alert (red badge), app."""
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    m = S * 0.04
    r = S * 0.22
    mask = rounded((S, S), (m, m, S - m, S - m), r)
    fill(img, mask, diagonal_gradient((S, S), TEAL, NAVY))
    fill(img, rounded((S, S), (m, m, S - m, S * 0.5), r), WHITE, 0.08)
    if state == "app":
        body, flap = envelope_masks(S, S * 0.20, S * 0.27, S * 0.80, S * 0.71)
        shadow(img, body, (0, S * 0.02), S * 0.02, 0.35, NAVY)
    else:
        body, flap = envelope_masks(S, S * 0.16, S * 0.25, S * 0.84, S * 0.75)
    fill(img, body, WHITE)
    fill(img, flap, BLUE)
    if state == "alert":
        br = S * 0.22
        cx, cy = S - br - S * 0.01, br + S * 0.01
        ring = br + S * 0.06
        fill(img, ellipse((S, S), (cx - ring, cy - ring, cx + ring, cy + ring)), WHITE)
        fill(img, ellipse((S, S), (cx - br, cy - br, cx + br, cy + br)), RED)
        fill(img, text_mask((S, S), (cx, cy + S * 0.005), "!", font("dejavu-bold", int(br * 1.6))), WHITE)
    elif state == "app":
        br = S * 0.13
        cx, cy = S * 0.78, S * 0.27
        fill(img, ellipse((S, S), (cx - br - S * 0.02, cy - br - S * 0.02, cx + br + S * 0.02, cy + br + S * 0.02)),
             WHITE)
        fill(img, ellipse((S, S), (cx - br, cy - br, cx + br, cy + br)), ORANGE)
    return img


# ---------------------------------------------------------------------------------------
# Contact avatars: a coloured disc, shoulders, a face and one of several hair styles.

SKINS = [(241, 200, 165), (224, 172, 128), (198, 140, 98), (150, 100, 70)]
AVATARS = [
    # background, shirt, skin, hair colour, style, extra
    ((33, 150, 243), (13, 71, 161), 0, (60, 40, 30), "short", None),
    ((233, 30, 99), (136, 14, 79), 1, (40, 28, 24), "long", None),
    ((0, 150, 136), (0, 77, 64), 2, (25, 25, 25), "short", "beard"),
    ((255, 152, 0), (191, 54, 12), 0, (200, 140, 60), "bun", None),
    ((103, 58, 183), (49, 27, 146), 1, (30, 30, 30), "cap", None),
    ((76, 175, 80), (27, 94, 32), 3, (20, 20, 20), "curly", None),
    ((244, 67, 54), (183, 28, 28), 0, (120, 70, 40), "long", "glasses"),
    ((0, 188, 212), (0, 96, 100), 2, (60, 40, 30), "bald", "beard"),
    ((121, 85, 72), (62, 39, 35), 1, (236, 64, 122), "scarf", None),
    ((63, 81, 181), (26, 35, 126), 0, (230, 200, 120), "short", "glasses"),
    ((156, 39, 176), (74, 20, 140), 3, (30, 25, 20), "bun", None),
    ((255, 193, 7), (230, 81, 0), 2, (45, 30, 25), "curly", "glasses"),
    ((96, 125, 139), (38, 50, 56), 1, (160, 160, 160), "short", "beard"),
    ((205, 220, 57), (85, 139, 47), 0, (170, 60, 30), "long", None),
    ((3, 169, 244), (1, 87, 155), 3, (20, 20, 20), "cap", "glasses"),
    ((255, 87, 34), (191, 54, 12), 2, (50, 35, 25), "bald", None),
]


def draw_avatar(S, spec):
    bg, shirt, skin_i, hair, style, extra = spec
    skin = SKINS[skin_i]
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    m = S * 0.03
    disc = ellipse((S, S), (m, m, S - m, S - m))
    layer = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    fill(layer, new_mask((S, S)).point(lambda v: 255), diagonal_gradient((S, S), lighten(bg, 0.15), darken(bg, 0.12)))
    cx = S / 2
    # shoulders
    sw = S * 0.36
    fill(layer, ellipse((S, S), (cx - sw, S * 0.70, cx + sw, S * 1.25)), shirt)
    if style == "scarf":
        fill(layer, ellipse((S, S), (cx - sw * 0.95, S * 0.70, cx + sw * 0.95, S * 1.2)), hair)
    # neck
    fill(layer, rounded((S, S), (cx - S * 0.075, S * 0.55, cx + S * 0.075, S * 0.76), S * 0.04), darken(skin, 0.10))
    hr = S * 0.185
    hy = S * 0.43
    head = ellipse((S, S), (cx - hr, hy - hr * 1.1, cx + hr, hy + hr * 1.05))
    # hair behind the head
    if style == "long":
        fill(layer, rounded((S, S), (cx - hr * 1.25, hy - hr * 1.2, cx + hr * 1.25, hy + hr * 1.55), hr * 0.9), hair)
    elif style == "bun":
        fill(layer, ellipse((S, S), (cx - hr * 0.5, hy - hr * 1.95, cx + hr * 0.5, hy - hr * 0.95)), hair)
    elif style == "scarf":
        fill(layer, ellipse((S, S), (cx - hr * 1.3, hy - hr * 1.35, cx + hr * 1.3, hy + hr * 1.5)), hair)
    fill(layer, head, skin)
    # hair on top
    top = ellipse((S, S), (cx - hr * 1.08, hy - hr * 1.25, cx + hr * 1.08, hy + hr * 0.35))
    cutter = ellipse((S, S), (cx - hr * 1.3, hy - hr * 0.55, cx + hr * 1.3, hy + hr * 1.6))
    if style in ("short", "long", "bun"):
        fill(layer, subtract(top, cutter), hair)
    elif style == "curly":
        for i in range(7):
            a = math.pi * (1.0 + i / 6.0)
            px, py = cx + math.cos(a) * hr * 0.95, hy - hr * 0.25 + math.sin(a) * hr * 0.95
            cr = hr * 0.42
            fill(layer, subtract(ellipse((S, S), (px - cr, py - cr, px + cr, py + cr)), cutter), hair)
    elif style == "cap":
        fill(layer, subtract(top, cutter), shirt)
        fill(layer, rounded((S, S), (cx - hr * 0.2, hy - hr * 0.60, cx + hr * 1.45, hy - hr * 0.38), hr * 0.1),
             darken(shirt, 0.2))
    elif style == "scarf":
        fill(layer, subtract(ellipse((S, S), (cx - hr * 1.15, hy - hr * 1.3, cx + hr * 1.15, hy + hr * 0.1)),
                             ellipse((S, S), (cx - hr * 0.95, hy - hr * 0.75, cx + hr * 0.95, hy + hr * 1.4))),
             darken(hair, 0.12))
    if extra == "beard":
        beard = subtract(ellipse((S, S), (cx - hr * 1.0, hy - hr * 0.2, cx + hr * 1.0, hy + hr * 1.12)),
                         ellipse((S, S), (cx - hr * 1.1, hy - hr * 1.5, cx + hr * 1.1, hy + hr * 0.45)))
        fill(layer, beard, hair if style != "bald" else (90, 70, 55))
    # eyes and a small smile
    er = S * 0.022
    for dx in (-0.38, 0.38):
        ex, ey = cx + dx * hr, hy + hr * 0.05
        fill(layer, ellipse((S, S), (ex - er, ey - er, ex + er, ey + er)), (40, 40, 50))
    smile = new_mask((S, S))
    ImageDraw.Draw(smile).arc((cx - hr * 0.38, hy + hr * 0.05, cx + hr * 0.38, hy + hr * 0.62), 25, 155,
                              fill=255, width=max(1, int(S * 0.018)))
    fill(layer, smile, (150, 60, 60) if extra != "beard" else WHITE, 0.9)
    if extra == "glasses":
        gl = new_mask((S, S))
        d = ImageDraw.Draw(gl)
        gr = hr * 0.30
        w = max(1, int(S * 0.02))
        for dx in (-0.38, 0.38):
            ex, ey = cx + dx * hr, hy + hr * 0.05
            d.ellipse((ex - gr, ey - gr, ex + gr, ey + gr), outline=255, width=w)
        d.line((cx - hr * 0.08, hy, cx + hr * 0.08, hy), fill=255, width=w)
        fill(layer, gl, (30, 30, 40))
    # keep it all inside the disc, with a thin light ring
    from PIL import ImageChops
    a = ImageChops.multiply(layer.getchannel("A"), disc)
    layer.putalpha(a)
    img.alpha_composite(layer)
    ring = subtract(disc, ellipse((S, S), (m + S * 0.025,) * 2 + (S - m - S * 0.025,) * 2))
    fill(img, ring, WHITE, 0.55)
    return img


def draw_default_avatar(w, h):
    S = SS
    W, H = w * S, h * S
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    fill(img, rounded((W, H), (0, 0, W - 1, H - 1), S * 6), gradient((W, H), lighten(SKY, 0.55), lighten(BLUE, 0.45)))
    cx = W / 2
    pm = new_mask((W, H))
    d = ImageDraw.Draw(pm)
    hr = H * 0.19
    d.ellipse((cx - hr, H * 0.20, cx + hr, H * 0.20 + 2 * hr), fill=255)
    d.ellipse((cx - W * 0.36, H * 0.62, cx + W * 0.36, H * 1.35), fill=255)
    clip = rounded((W, H), (0, 0, W - 1, H - 1), S * 6)
    from PIL import ImageChops
    fill(img, ImageChops.multiply(pm, clip), WHITE, 0.92)
    border = subtract(clip, rounded((W, H), (S, S, W - 1 - S, H - 1 - S), S * 5))
    fill(img, border, lighten(BLUE, 0.2), 0.7)
    return downsample(img, (w, h))


# ---------------------------------------------------------------------------------------
# Wide pictures: logo, banners, posters, about.


def wordmark(img, x, y, size, S, light=True, anchor="ls"):
    """'ZARVO!' with an orange '!' and 'Live' after it; returns the right edge."""
    d = ImageDraw.Draw(img)
    f = font("black", int(size))
    fl = font("semibold", int(size * 0.62))
    main = WHITE if light else NAVY
    d.text((x, y), "ZARVO", font=f, fill=main, anchor=anchor)
    x2 = x + d.textlength("ZARVO", font=f)
    d.text((x2 + size * 0.03, y), "!", font=f, fill=ORANGE, anchor=anchor)
    x3 = x2 + size * 0.03 + d.textlength("!", font=f) + size * 0.16
    d.text((x3, y), "Live", font=fl, fill=lighten(SKY, 0.3) if light else TEAL, anchor=anchor)
    return x3 + d.textlength("Live", font=fl)


def waves(img, W, H, colour, opacity, phase=0.0, amp=0.10, base=0.72):
    """Soft decorative bands along the bottom of a wide picture."""
    for k, (a, o) in enumerate(((amp, opacity), (amp * 0.7, opacity * 0.7))):
        pts = [(0, H)]
        for i in range(0, 101):
            x = W * i / 100
            yy = H * (base + 0.08 * k) + H * a * math.sin(2 * math.pi * (i / 100 * 1.3 + phase + k * 0.25))
            pts.append((x, yy))
        pts.append((W, H))
        fill(img, polygon(img.size, pts), colour, o)


def draw_logo():
    w, h = 278, 81
    S = SS // 2
    W, H = w * S, h * S
    img = diagonal_gradient((W, H), NAVY, TEAL)
    waves(img, W, H, WHITE, 0.07, 0.1)
    fill(img, ellipse((W, H), (W * 0.72, -H * 0.9, W * 1.25, H * 1.1)), WHITE, 0.06)
    mark = downsample(draw_mark(52 * S * 2, "app"), (52 * S, 52 * S))
    img.alpha_composite(mark, (12 * S, 12 * S))
    wordmark(img, 74 * S, 46 * S, 34 * S, S)
    d = ImageDraw.Draw(img)
    d.text((76 * S, 64 * S), "Pulsuz poçt · Xəbərlər · Əlaqə", font=font("regular", 11 * S),
           fill=lighten(SKY, 0.5), anchor="ls")
    fill(img, rounded((W, H), (0, H - 3 * S, W, H), 0), ORANGE)
    return downsample(img, (w, h)).convert("RGB")


def draw_banner(w, h, title, sub, cta, accent_phase):
    S = 4
    W, H = w * S, h * S
    img = diagonal_gradient((W, H), NAVY, BLUE)
    waves(img, W, H, TEAL, 0.35, accent_phase, amp=0.12, base=0.55)
    fill(img, ellipse((W, H), (-H * 0.6, -H * 0.8, H * 1.2, H * 1.0)), WHITE, 0.05)
    mark = downsample(draw_mark(60 * S * 2, "app"), (60 * S, 60 * S))
    img.alpha_composite(mark, (14 * S, 14 * S))
    d = ImageDraw.Draw(img)
    x = 90 * S
    d.text((x, 38 * S), title, font=font("black", 24 * S), fill=WHITE, anchor="ls")
    d.text((x, 62 * S), sub, font=font("regular", 13 * S), fill=lighten(SKY, 0.55), anchor="ls")
    fc = font("bold", 13 * S)
    tw = d.textlength(cta, font=fc)
    bw, bh = tw + 30 * S, 30 * S
    bx, by = W - bw - 18 * S, (H - bh) / 2
    shadow(img, rounded((W, H), (bx, by, bx + bw, by + bh), bh / 2), (0, 2 * S), 2 * S, 0.35, NAVY)
    fill(img, rounded((W, H), (bx, by, bx + bw, by + bh), bh / 2), gradient((W, H), ORANGE_LIGHT, ORANGE))
    d.text((bx + bw / 2, by + bh / 2 + S), cta, font=fc, fill=WHITE, anchor="mm")
    return downsample(img, (w, h)).convert("RGB")


def draw_poster(w, h, kind):
    S = 4
    W, H = w * S, h * S
    d = None
    if kind == "intro":
        img = diagonal_gradient((W, H), NAVY, TEAL)
        waves(img, W, H, WHITE, 0.08, 0.3)
        mark = downsample(draw_mark(46 * S * 2, "app"), (46 * S, 46 * S))
        img.alpha_composite(mark, (10 * S, 10 * S))
        wordmark(img, 64 * S, 36 * S, 25 * S, S)
        d = ImageDraw.Draw(img)
        d.text((65 * S, 54 * S), "Pulsuz poçt — hər an yanınızda", font=font("semibold", 11 * S),
               fill=WHITE, anchor="ls")
        d.text((65 * S, 70 * S), "Qeydiyyat bir dəqiqə çəkir!", font=font("italic", 10 * S),
               fill=ORANGE_LIGHT, anchor="ls")
    elif kind == "1":
        img = diagonal_gradient((W, H), (200, 70, 20), ORANGE)
        waves(img, W, H, WHITE, 0.10, 0.6)
        d = ImageDraw.Draw(img)
        # a folded newspaper
        px, py = 14 * S, 17 * S
        shadow(img, rounded((W, H), (px, py, px + 48 * S, py + 50 * S), 5 * S), (0, 2 * S), 2 * S, 0.3)
        fill(img, rounded((W, H), (px, py, px + 48 * S, py + 50 * S), 5 * S), WHITE)
        fill(img, rounded((W, H), (px + 6 * S, py + 7 * S, px + 42 * S, py + 14 * S), S), NAVY)
        fill(img, rounded((W, H), (px + 6 * S, py + 19 * S, px + 21 * S, py + 33 * S), S), SKY)
        for i in range(4):
            yy = py + (20 + i * 5) * S
            fill(img, rounded((W, H), (px + 25 * S, yy, px + 42 * S, yy + 2 * S), S), (170, 180, 190))
        for i in range(2):
            yy = py + (38 + i * 5) * S
            fill(img, rounded((W, H), (px + 6 * S, yy, px + 42 * S, yy + 2 * S), S), (170, 180, 190))
        d.text((74 * S, 34 * S), "Xəbərlər hər gün", font=font("black", 20 * S), fill=WHITE, anchor="ls")
        d.text((75 * S, 52 * S), "Ölkədən və dünyadan ən son", font=font("semibold", 11 * S),
               fill=WHITE, anchor="ls")
        d.text((75 * S, 67 * S), "xəbərlər ZARVO! portalında", font=font("semibold", 11 * S),
               fill=(255, 236, 200), anchor="ls")
    else:
        img = diagonal_gradient((W, H), (10, 110, 120), (30, 170, 140))
        waves(img, W, H, WHITE, 0.09, 0.9)
        d = ImageDraw.Draw(img)
        # a paper plane
        cx, cy = 36 * S, 43 * S
        plane = polygon((W, H), [(cx - 24 * S, cy), (cx + 22 * S, cy - 20 * S), (cx + 8 * S, cy + 20 * S)])
        fold = polygon((W, H), [(cx - 2 * S, cy + 4 * S), (cx + 22 * S, cy - 20 * S), (cx + 2 * S, cy + 16 * S)])
        shadow(img, plane, (0, 2 * S), 2 * S, 0.3)
        fill(img, plane, WHITE)
        fill(img, fold, (205, 230, 235))
        d.text((72 * S, 32 * S), "Pulsuz e-poçt", font=font("black", 20 * S), fill=WHITE, anchor="ls")
        d.text((73 * S, 50 * S), "Öz ünvanınızı indi yaradın", font=font("semibold", 11 * S),
               fill=WHITE, anchor="ls")
        fc = font("bold", 10 * S)
        cta = "Qeydiyyatdan keçin »"
        tw = d.textlength(cta, font=fc)
        bx, by, bh = 73 * S, 57 * S, 18 * S
        fill(img, rounded((W, H), (bx, by, bx + tw + 16 * S, by + bh), bh / 2), ORANGE)
        d.text((bx + 8 * S, by + bh / 2 + S // 2), cta, font=fc, fill=WHITE, anchor="lm")
    return downsample(img, (w, h)).convert("RGB")


def draw_about():
    w, h = 353, 289
    S = 4
    W, H = w * S, h * S
    img = gradient((W, H), MIST, WHITE)
    band_h = 150 * S
    band = diagonal_gradient((W, band_h), NAVY, TEAL)
    img.alpha_composite(band, (0, 0))
    waves(img, W, band_h + 20 * S, MIST, 1.0, 0.15, amp=0.06, base=0.86)
    fill(img, ellipse((W, H), (W * 0.62, -H * 0.35, W * 1.2, H * 0.35)), WHITE, 0.06)
    mark = downsample(draw_mark(84 * S * 2, "app"), (84 * S, 84 * S))
    shadow(img, rounded((W, H), ((W - 84 * S) / 2, 16 * S, (W + 84 * S) / 2, 100 * S), 18 * S), (0, 3 * S), 4 * S, 0.3)
    img.alpha_composite(mark, ((W - 84 * S) // 2, 16 * S))
    d = ImageDraw.Draw(img)
    # centred wordmark
    f = font("black", 30 * S)
    fl = font("semibold", int(30 * S * 0.62))
    total = d.textlength("ZARVO", font=f) + d.textlength("!", font=f) + 30 * S * 0.19 + d.textlength("Live", font=fl)
    wordmark(img, (W - total) / 2, 133 * S, 30 * S, S)
    d.text((W / 2, 178 * S), "Portalın pulsuz poçt köməkçisi", font=font("semibold", 13 * S), fill=NAVY, anchor="ms")
    lines = ["Yeni məktublar barədə dərhal xəbər tutun,",
             "məktub və fayl göndərin, saytımıza xəbər yazın."]
    for i, t in enumerate(lines):
        d.text((W / 2, (200 + i * 16) * S), t, font=font("regular", 11 * S), fill=INK, anchor="ms")
    fill(img, rounded((W, H), (W / 2 - 40 * S, 228 * S, W / 2 + 40 * S, 230 * S), S), ORANGE)
    d.text((W / 2, 252 * S), "Versiya 1.0 · Linux", font=font("regular", 11 * S), fill=(90, 105, 120), anchor="ms")
    d.text((W / 2, 272 * S), "© ZARVO! Portal. Bütün hüquqlar qorunur.", font=font("regular", 10 * S),
           fill=(90, 105, 120), anchor="ms")
    return downsample(img, (w, h)).convert("RGB")


# ---------------------------------------------------------------------------------------
# Sound: a soft two-tone chime, rising a fourth.


def make_chime(path):
    rate = 44100
    total = 0.85
    n = int(rate * total)
    notes = [(0.00, 783.99, 0.55), (0.16, 1046.50, 0.60)]  # G5 then C6
    samples = []
    for i in range(n):
        t = i / rate
        v = 0.0
        for start, f, amp in notes:
            if t < start:
                continue
            u = t - start
            env = math.exp(-u * 5.0) * min(1.0, u / 0.004)
            v += amp * env * (math.sin(2 * math.pi * f * u) + 0.28 * math.sin(4 * math.pi * f * u)
                              + 0.08 * math.sin(6 * math.pi * f * u))
        fade_in = min(1.0, t / 0.005)
        fade_out = min(1.0, (total - t) / 0.12)
        samples.append(v * fade_in * fade_out)
    peak = max(abs(s) for s in samples) or 1.0
    scale = 0.70 * 32767 / peak
    data = b"".join(struct.pack("<h", int(round(s * scale))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data)


# ---------------------------------------------------------------------------------------
# Word lists.

AZ_ORDER = "abcçdeəfgğhxıijkqlmnoöprsştuüvyz"


def az_key(s):
    out = []
    for ch in s:
        lo = "ı" if ch == "I" else "i" if ch == "İ" else ch.lower()
        out.append((0, AZ_ORDER.index(lo)) if lo in AZ_ORDER else (1, ord(lo)))
    return out


COUNTRIES = """
Əfqanıstan|Albaniya|Əlcəzair|Andorra|Anqola|Antiqua və Barbuda|Argentina|Ermənistan|Avstraliya
Avstriya|Azərbaycan|Baham adaları|Bəhreyn|Banqladeş|Barbados|Belarus|Belçika|Beliz|Benin|Butan
Boliviya|Bosniya və Herseqovina|Botsvana|Braziliya|Bruney|Bolqarıstan|Burkina-Faso|Burundi
Kabo-Verde|Kamboca|Kamerun|Kanada|Mərkəzi Afrika Respublikası|Çad|Çili|Çin|Kolumbiya
Komor adaları|Konqo Respublikası|Konqo Demokratik Respublikası|Kosta-Rika|Kot-d'İvuar|Xorvatiya
Kuba|Kipr|Çexiya|Danimarka|Cibuti|Dominika|Dominikan Respublikası|Ekvador|Misir|Salvador
Ekvatorial Qvineya|Eritreya|Estoniya|Esvatini|Efiopiya|Fici|Finlandiya|Fransa|Qabon|Qambiya
Gürcüstan|Almaniya|Qana|Yunanıstan|Qrenada|Qvatemala|Qvineya|Qvineya-Bisau|Qayana|Haiti
Honduras|Macarıstan|İslandiya|Hindistan|İndoneziya|İran|İraq|İrlandiya|İsrail|İtaliya|Yamayka
Yaponiya|İordaniya|Qazaxıstan|Keniya|Kiribati|Küveyt|Qırğızıstan|Laos|Latviya|Livan|Lesoto
Liberiya|Liviya|Lixtenşteyn|Litva|Lüksemburq|Madaqaskar|Malavi|Malayziya|Maldiv adaları|Mali
Malta|Marşall adaları|Mavritaniya|Mavriki|Meksika|Mikroneziya|Moldova|Monako|Monqolustan
Monteneqro|Mərakeş|Mozambik|Myanma|Namibiya|Nauru|Nepal|Niderland|Yeni Zelandiya|Nikaraqua
Niger|Nigeriya|Şimali Koreya|Şimali Makedoniya|Norveç|Oman|Pakistan|Palau|Fələstin|Panama
Papua-Yeni Qvineya|Paraqvay|Peru|Filippin|Polşa|Portuqaliya|Qətər|Rumıniya|Rusiya|Ruanda
Sent-Kits və Nevis|Sent-Lusiya|Sent-Vinsent və Qrenadinlər|Samoa|San-Marino|San-Tome və Prinsipi
Səudiyyə Ərəbistanı|Seneqal|Serbiya|Seyşel adaları|Syerra-Leone|Sinqapur|Slovakiya|Sloveniya
Solomon adaları|Somali|Cənubi Afrika Respublikası|Cənubi Koreya|Cənubi Sudan|İspaniya|Şri-Lanka
Sudan|Surinam|İsveç|İsveçrə|Suriya|Tacikistan|Tanzaniya|Tailand|Şərqi Timor|Toqo|Tonqa
Trinidad və Tobaqo|Tunis|Türkiyə|Türkmənistan|Tuvalu|Uqanda|Ukrayna|Birləşmiş Ərəb Əmirlikləri
Böyük Britaniya|Amerika Birləşmiş Ştatları|Uruqvay|Özbəkistan|Vanuatu|Vatikan|Venesuela|Vyetnam
Yəmən|Zambiya|Zimbabve
"""

# Territories that country lists commonly carry. With them the add-contact dialog, which chooses
# the fourteenth entry in sorted order, opens on Azərbaycan.
TERRITORIES = """
Aland adaları|Amerika Samoası|Angilya|Aruba|Bermud adaları|Farer adaları|Fransız Polineziyası
Honkonq|Kayman adaları|Kürasao|Makao|Puerto-Riko|Qrenlandiya|Tayvan|Yeni Kaledoniya|Cəbəllütariq
"""

CITIES = """
Bakı|Gəncə|Sumqayıt|Mingəçevir|Şirvan|Naxçıvan|Lənkəran|Şəki|Yevlax|Xankəndi|Şuşa|Naftalan
Xırdalan|Quba|Qusar|Xaçmaz|Şabran|Siyəzən|Xızı|Qəbələ|Oğuz|Qax|Zaqatala|Balakən|İsmayıllı
Ağsu|Şamaxı|Qobustan|Kürdəmir|Ucar|Zərdab|Ağdaş|Göyçay|Bərdə|Tərtər|Ağdam|Ağcabədi|Beyləqan
Füzuli|Cəbrayıl|Zəngilan|Qubadlı|Laçın|Kəlbəcər|Xocalı|Xocavənd|Göygöl|Daşkəsən|Gədəbəy|Tovuz
Qazax|Ağstafa|Şəmkir|Samux|Goranboy|Sabirabad|Saatlı|İmişli|Biləsuvar|Cəlilabad|Masallı
Yardımlı|Lerik|Astara|Neftçala|Salyan|Hacıqabul|Ordubad|Culfa|Şərur|Şahbuz|Babək|Sədərək
Kəngərli|Xudat|Horadiz|Ağcakənd|Dəliməmmədli|Qaradağ
"""


def word_list(blob):
    items = [s.strip() for line in blob.strip().splitlines() for s in line.split("|") if s.strip()]
    if len(set(items)) != len(items):
        dup = sorted({s for s in items if items.count(s) > 1})
        sys.exit("make-assets: duplicate names: %s" % ", ".join(dup))
    return sorted(items, key=az_key)


def write_word_list(path, items):
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + "".join(s + "\r\n" for s in items).encode("utf-8"))


# ---------------------------------------------------------------------------------------
# Skin archive: one Qt style sheet for all eight windows.

SKIN_QSS = """\
/* ZARVO! Live - Opera Standard skin.
   Deep blue and teal with an orange accent. Fonts are left to the windows, and labels whose
   colour the program sets at run time (the message count, the result texts, the notes) are
   left alone: a colour set here would win over theirs. */

#Form1, #Form2, #Form3, #Form4, #Form5, #Form6, #Form7, #Form8 {
    background-color: #eef3f7;
}

/* Main window header: a light band with an orange rule under it. */
#Form1 #Panel1 {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffffff, stop: 1 #dde9f2);
    border-bottom: 2px solid #f7941e;
}
#Form1 #pname {
    color: #09375c;
}
#Form1 #Panel3 {
    background-color: #ffffff;
    border: 1px solid #c5d5e2;
    border-radius: 4px;
}
QLabel#error {
    color: #d32f2f;
}

/* Group boxes: white cards with the caption as a blue tag on the top edge. */
QGroupBox {
    background-color: #ffffff;
    border: 1px solid #c5d5e2;
    border-radius: 4px;
    margin-top: 6px;
    padding-top: 7px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0px 2px;
    color: #ffffff;
    background-color: #126296;
    border-radius: 3px;
}

/* Buttons: flat brand blue; the default button carries the orange edge. */
QPushButton {
    color: #ffffff;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #1b7cb8, stop: 1 #126296);
    border: 1px solid #0d4f7c;
    border-radius: 3px;
    padding: 2px 8px;
}
QPushButton:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #22a3c4, stop: 1 #1584a8);
    border-color: #11708f;
}
QPushButton:pressed {
    background-color: #0d4f7c;
}
QPushButton:default {
    border: 1px solid #f7941e;
}
QPushButton:focus {
    border: 1px solid #f7941e;
}
QPushButton:disabled {
    color: #eef3f7;
    background-color: #a7bccb;
    border-color: #97acbb;
}

/* Text fields and combo boxes. */
QLineEdit, QTextEdit, QPlainTextEdit, QComboBox {
    background-color: #ffffff;
    color: #1f2f3d;
    border: 1px solid #a9bdcd;
    border-radius: 2px;
    selection-background-color: #1496b4;
    selection-color: #ffffff;
}
QLineEdit {
    padding: 1px 3px;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus {
    border-color: #1496b4;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled {
    background-color: #f1f4f6;
    color: #8a9aa7;
}
QComboBox {
    padding: 1px 18px 1px 3px;
}
QComboBox QAbstractItemView {
    background-color: #ffffff;
    border: 1px solid #a9bdcd;
    selection-background-color: #1496b4;
    selection-color: #ffffff;
    outline: 0;
}

/* Lists with their header sections. */
QListView, QTreeView, QListWidget, QTreeWidget, QTableView {
    background-color: #ffffff;
    alternate-background-color: #f4f8fb;
    color: #1f2f3d;
    border: 1px solid #c5d5e2;
    selection-background-color: #1496b4;
    selection-color: #ffffff;
    outline: 0;
}
QListView::item:hover, QTreeView::item:hover {
    background-color: #e1f1f7;
    color: #1f2f3d;
}
QListView::item:selected, QTreeView::item:selected {
    background-color: #1496b4;
    color: #ffffff;
}
QHeaderView::section {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #f8fbfd, stop: 1 #e1eaf1);
    color: #09375c;
    border: none;
    border-right: 1px solid #c9d7e2;
    border-bottom: 1px solid #b3c6d5;
    padding: 2px 5px;
}
QHeaderView::section:hover {
    background-color: #e1f1f7;
}

QProgressBar {
    background-color: #ffffff;
    border: 1px solid #4fa3c7;
    border-radius: 3px;
    color: #09375c;
    text-align: center;
}
QProgressBar::chunk {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #1496b4, stop: 1 #126296);
    border-radius: 2px;
}

/* The sky-blue notice panels: the send result, the reader's status, the duplicate name. */
#Form5 #TntPanel2, #Form6 #TntPanel2, #Form7 #TntPanel2, #Form8 #TntPanel4, #Form4 #TntPanel1 {
    background-color: #87ceeb;
    border: 1px solid #4b9fc4;
    border-radius: 4px;
}

/* Menus: the contact list, the reader lists and the tray. */
QMenu {
    background-color: #ffffff;
    border: 1px solid #a9bdcd;
    padding: 3px 0px;
}
QMenu::item {
    color: #1f2f3d;
    padding: 4px 18px 4px 20px;
}
QMenu::item:selected {
    background-color: #1496b4;
    color: #ffffff;
}
QMenu::item:disabled {
    color: #9aa9b5;
}
QMenu::separator {
    height: 1px;
    background-color: #dde6ee;
    margin: 3px 6px;
}

QToolTip {
    color: #ffffff;
    background-color: #09375c;
    border: 1px solid #f7941e;
    padding: 2px 4px;
}
"""


def write_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 3
            z.writestr(info, data)


# ---------------------------------------------------------------------------------------


def app_icon_svg():
    """The app mark of draw_mark(state="app") as a scalable icon for icon themes."""
    S = 256.0
    m, r = S * 0.04, S * 0.22
    x0, y0, x1, y1 = S * 0.20, S * 0.27, S * 0.80, S * 0.71
    w = x1 - x0
    lw = w * 0.075
    mid = ((x0 + x1) / 2, y0 + (y1 - y0) * 0.56)
    cx, cy, br = S * 0.78, S * 0.27, S * 0.13

    def rgb(c):
        return "#%02x%02x%02x" % c

    def n(v):
        return ("%.2f" % v).rstrip("0").rstrip(".")

    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="{rgb(TEAL)}"/>
      <stop offset="1" stop-color="{rgb(NAVY)}"/>
    </linearGradient>
    <clipPath id="top"><rect x="0" y="0" width="256" height="{n(S * 0.5)}"/></clipPath>
  </defs>
  <rect x="{n(m)}" y="{n(m)}" width="{n(S - 2 * m)}" height="{n(S - 2 * m)}" rx="{n(r)}" fill="url(#tile)"/>
  <rect x="{n(m)}" y="{n(m)}" width="{n(S - 2 * m)}" height="{n(S - 2 * m)}" rx="{n(r)}" fill="#ffffff" \
fill-opacity="0.08" clip-path="url(#top)"/>
  <rect x="{n(x0)}" y="{n(y0 + S * 0.02)}" width="{n(w)}" height="{n(y1 - y0)}" rx="{n(w * 0.09)}" \
fill="{rgb(NAVY)}" fill-opacity="0.35"/>
  <rect x="{n(x0)}" y="{n(y0)}" width="{n(w)}" height="{n(y1 - y0)}" rx="{n(w * 0.09)}" fill="#ffffff"/>
  <polyline points="{n(x0 + lw * 0.7)},{n(y0 + lw * 0.7)} {n(mid[0])},{n(mid[1])} \
{n(x1 - lw * 0.7)},{n(y0 + lw * 0.7)}" fill="none" stroke="{rgb(BLUE)}" stroke-width="{n(lw)}" \
stroke-linecap="round" stroke-linejoin="round"/>
  <circle cx="{n(cx)}" cy="{n(cy)}" r="{n(br + S * 0.02)}" fill="#ffffff"/>
  <circle cx="{n(cx)}" cy="{n(cy)}" r="{n(br)}" fill="{rgb(ORANGE)}"/>
</svg>
"""


def save_png(img, path):
    img.save(path, "PNG", optimize=True)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sheet", help="also write a contact sheet of every icon at 1x and 2x")
    args = ap.parse_args()

    for sub in ("pics", "icons", "sounds", "flash", "Skins"):
        os.makedirs(os.path.join(ASSETS, sub), exist_ok=True)
    pics = os.path.join(ASSETS, "pics")

    toolbar = {"newmail": draw_newmail, "email": draw_email, "adduser": draw_adduser,
               "help": draw_help, "find": draw_find}
    ico_sets = {}
    for name, fn in toolbar.items():
        for lit, suffix in ((False, ""), (True, "2")):
            frames = icon_sizes(fn, [32, 16, 24, 48], lit=lit)
            ico_sets["pics/%s%s.ico" % (name, suffix)] = frames
    ico_sets["pics/icon1.ico"] = icon_sizes(draw_mark, [32, 16, 22, 24, 48], state="plain")
    ico_sets["pics/icon2.ico"] = icon_sizes(draw_mark, [32, 16, 22, 24, 48], state="alert")
    for i, spec in enumerate(AVATARS):
        ico_sets["icons/%d.ico" % i] = icon_sizes(draw_avatar, [32, 48], spec=spec)
    for rel, frames in ico_sets.items():
        write(os.path.join(ASSETS, rel), ico_bytes(frames))

    app = downsample(draw_mark(256 * 4, "app"), (256, 256))
    save_png(app, os.path.join(pics, "zarvo.png"))
    # The program's icon for windows, menus and docks (packaging/ and the window icon):
    # drawn at each size rather than scaled, so the small ones stay crisp.
    app_icons = os.path.join(ASSETS, "app-icon")
    os.makedirs(app_icons, exist_ok=True)
    for size in APP_ICON_SIZES:
        save_png(app if size == 256 else downsample(draw_mark(size * SS, "app"), (size, size)),
                 os.path.join(app_icons, "%d.png" % size))
    write(os.path.join(app_icons, "zarvo-live.svg"), app_icon_svg().encode("utf-8"))
    save_png(draw_logo(), os.path.join(pics, "logo.png"))
    save_png(draw_default_avatar(70, 65), os.path.join(pics, "avatar.png"))
    save_png(draw_about(), os.path.join(pics, "about.png"))
    save_png(draw_banner(554, 88, "Pulsuz poçt", "Məktublarınız hər yerdə sizinlədir", "Ətraflı »", 0.05),
             os.path.join(pics, "banner-mail.png"))
    save_png(draw_banner(612, 88, "ZARVO! Live", "Yeni məktub gələn kimi xəbəriniz olacaq", "Saytımıza keçin »", 0.35),
             os.path.join(pics, "banner-reader.png"))
    save_png(draw_banner(546, 88, "Xəbərinizi göndərin", "Ən maraqlı xəbərlər portalın ana səhifəsində", "Oxuyun »",
                         0.65), os.path.join(pics, "banner-news.png"))
    for kind in ("intro", "1", "2"):
        save_png(draw_poster(262, 85, kind), os.path.join(ASSETS, "flash", kind + ".png"))

    make_chime(os.path.join(ASSETS, "sounds", "mail.wav"))

    write_zip(os.path.join(ASSETS, "Skins", "Opera_Standard.zip"), [("skin.qss", SKIN_QSS.encode("utf-8"))])

    write_word_list(os.path.join(ASSETS, "country.txt"), word_list(COUNTRIES + TERRITORIES))
    write_word_list(os.path.join(ASSETS, "city.txt"), word_list(CITIES))

    if args.sheet:
        contact_sheet(ico_sets, args.sheet)
    print("make-assets: %d icons, %d countries, %d cities" % (len(ico_sets), len(word_list(COUNTRIES + TERRITORIES)),
                                                            len(word_list(CITIES))))


def contact_sheet(ico_sets, path):
    names = sorted(ico_sets)
    cols = 6
    cell_w, cell_h = 190, 120
    rows = (len(names) + cols - 1) // cols
    for bg_name, bg in (("light", (236, 240, 244)), ("dark", (40, 44, 52))):
        sheet = Image.new("RGBA", (cols * cell_w, rows * cell_h), bg + (255,))
        d = ImageDraw.Draw(sheet)
        for i, name in enumerate(names):
            x0, y0 = (i % cols) * cell_w + 6, (i // cols) * cell_h + 6
            frames = sorted(ico_sets[name], key=lambda im: im.size[0])
            x = x0
            for im in frames:
                sheet.alpha_composite(im, (x, y0 + 4))
                x += im.size[0] + 4
            big = ico_sets[name][0].resize((64, 64), Image.Resampling.NEAREST)
            sheet.alpha_composite(big, (x0, y0 + 52))
            d.text((x0 + 70, y0 + 90), name, font=font("regular", 12),
                   fill=(20, 20, 20) if bg_name == "light" else (230, 230, 230))
        out = path if bg_name == "light" else path.replace(".png", "-dark.png")
        sheet.save(out)


if __name__ == "__main__":
    main()
