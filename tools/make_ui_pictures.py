#!/usr/bin/python3
"""Writes the small stand-in pictures the UI tests and the bundle use.

Each picture is drawn from a few flat shapes so that tests can tell where it
landed (its size and a corner colour are part of what they check). The
icon-like ones carry a glyph of Debian's icon font (fonts-font-awesome) or a
short text, drawn with cairo and Pango (python3-gi-cairo), so that a person
can tell what each button does. Usage:
    tools/make_ui_pictures.py OUTPUT_DIR NAME...   (no NAME: every picture)
"""
import struct
import sys
import zlib
from pathlib import Path

import cairo
import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


ACCENT = (216, 61, 255, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def disc(width, height, colour, ring=None):
    cx, cy, r = (width - 1) / 2, (height - 1) / 2, min(width, height) / 2

    def pixel(x, y):
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
        if ring and r - 3 <= d <= r:
            return ring
        return colour if d <= r else CLEAR
    return pixel


def frame(n):
    # Five loading frames: a ring with a dot that moves round a quarter each.
    import math
    size = 80
    angle = n * math.pi / 2.5
    dx, dy = 30 * math.cos(angle), 30 * math.sin(angle)

    def pixel(x, y):
        c = 39.5
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if ((x - c - dx) ** 2 + (y - c - dy) ** 2) ** 0.5 <= 8:
            return (255, 200, 40, 255)
        if 34 <= d <= 38:
            return ACCENT
        return CLEAR
    return size, size, pixel


def heart(size, colour):
    # Two discs over a downward point: the karaoke countdown icon.
    def pixel(x, y):
        u, v = ((x + 0.5) / size - 0.5) * 2.5, 1.3 - (y + 0.5) / size * 2.5
        inside = (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0
        return colour if inside else CLEAR
    return size, size, pixel


PICTURES = {
    "live": (64, 64, disc(64, 64, ACCENT, WHITE)),
    "color": (1, 1, lambda x, y: (229, 229, 229, 255)),
    "home_off": (26, 26, disc(26, 26, (135, 135, 135, 255))),
    "home_on": (26, 26, disc(26, 26, ACCENT)),
    "me_off": (26, 26, lambda x, y: (135, 135, 135, 255) if 4 <= x < 22 and 4 <= y < 22 else CLEAR),
    "me_on": (26, 26, lambda x, y: ACCENT if 4 <= x < 22 and 4 <= y < 22 else CLEAR),
    "icon_anquan_nor": (26, 26, lambda x, y: CLEAR),
    "icon_anquan_press": (26, 26, lambda x, y: CLEAR),
    "back": (12, 20, lambda x, y: WHITE if abs(y - 9.5) + 1 >= x * 0.9 and abs(y - 9.5) + 3 <= x * 0.9 + 4 else CLEAR),
    "back_white": (12, 20, lambda x, y: WHITE if abs(y - 9.5) + 1 >= x * 0.9 and abs(y - 9.5) + 3 <= x * 0.9 + 4 else CLEAR),
    "nav_bg": (4, 4, lambda x, y: ACCENT),
    "common_btn_badge": (20, 18, disc(18, 18, (241, 72, 72, 255))),
    "nofollow": (80, 100, lambda x, y: (212, 212, 212, 255) if (x - 40) ** 2 + (y - 50) ** 2 <= 1600 else CLEAR),
    "music_search": (16, 16, disc(16, 16, CLEAR, WHITE)),
    "Icon_he": (13, 13, disc(13, 13, (254, 145, 16, 255))),
    "Default_Image_big": (40, 40, lambda x, y: (200, 200, 200, 255)),
    "heart2": heart(16, (255, 92, 138, 255)),
}
for n in range(5):
    PICTURES[f"loading_{n}"] = frame(n)


# Level badges, one picture per tier index 0..5, in the tier's colours.
CHAT_TIERS = [(235, 157, 255), (120, 210, 238), (120, 238, 156), (237, 235, 81), (250, 156, 73), (241, 72, 72)]
LIST_TIERS = [(163, 94, 190), (59, 138, 218), (64, 199, 94), (253, 191, 45), (252, 85, 31), (252, 13, 27)]


def pill(width, height, colour, emblem):
    # A light pill with the tier colour round its edge and an emblem in the
    # left square (a star for an anchor, a dot for a user); the number goes
    # in the rest.
    r = height / 2
    solid = colour + (255,)

    def pixel(x, y):
        cx = min(max(x + 0.5, r), width - r)
        d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - r) ** 2) ** 0.5
        if d > r:
            return CLEAR
        if x < height:
            ex, ey = x + 0.5 - r, y + 0.5 - r
            if emblem == "star":
                inside = abs(ex) + abs(ey) <= r * 0.8 or (abs(ex) <= r * 0.25 and abs(ey) <= r * 0.9) \
                    or (abs(ey) <= r * 0.25 and abs(ex) <= r * 0.9)
            else:
                inside = (ex * ex + ey * ey) ** 0.5 <= r * 0.55
            return WHITE if inside else solid
        return solid if d > r - 1.2 else (255, 255, 255, 235)
    return pixel


def icon(size_w, size_h, colour, star):
    # The picture badge: a round emblem at the left and a band behind the
    # number; the big size is the emblem alone.
    solid = colour + (255,)
    r = size_h / 2

    def pixel(x, y):
        ex, ey = x + 0.5 - r, y + 0.5 - r
        d = (ex * ex + ey * ey) ** 0.5
        if d <= r:
            if star and abs(ex) + abs(ey) <= r * 0.6:
                return WHITE
            if not star and d <= r * 0.35:
                return WHITE
            return solid
        if size_w > size_h and y >= size_h * 0.2 and y < size_h * 0.8 and x < size_w - 1:
            return solid
        return CLEAR
    return pixel


for n in range(6):
    PICTURES[f"level_chat_bg_{n}"] = (22, 22, disc(22, 22, CHAT_TIERS[n] + (255,), WHITE))
    PICTURES[f"star_level_{n}"] = (36, 14, pill(36, 14, LIST_TIERS[n], "star"))
    PICTURES[f"user_level_{n}"] = (36, 14, pill(36, 14, LIST_TIERS[n], "dot"))
    for kind, star in (("star", True), ("user", False)):
        PICTURES[f"icon_{kind}_{n + 1}_16"] = (16, 16, icon(16, 16, LIST_TIERS[n], star))
        PICTURES[f"icon_{kind}_{n + 1}_24"] = (40, 24, icon(40, 24, LIST_TIERS[n], star))
        PICTURES[f"icon_{kind}_{n + 1}_150"] = (150, 150, icon(150, 150, LIST_TIERS[n], star))


def shade(width, height):
    # Dark at the top fading to clear: the cells turn it over so the dark
    # edge lies along the bottom of the cover, under the title.
    def pixel(x, y):
        return (0, 0, 0, int(150 * (1 - y / (height - 1))))
    return width, height, pixel


def placeholder(width, height, base, mark):
    # A flat picture with a centred mark, so a test can tell it from a photo.
    def pixel(x, y):
        cx, cy = (width - 1) / 2, (height - 1) / 2
        if ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 <= min(width, height) / 5:
            return mark
        return base
    return width, height, pixel


PICTURES.update({
    "Default_Image": placeholder(80, 80, (221, 221, 221, 255), (180, 180, 180, 255)),
    "defaut_room_bg": placeholder(150, 102, (236, 236, 236, 255), (210, 210, 210, 255)),
    "project_icon_adverbg": placeholder(120, 40, (238, 238, 238, 255), (216, 216, 216, 255)),
    "index_bg": shade(8, 60),
    "index_location": (10, 12, lambda x, y: (153, 153, 153, 255)
                       if ((x - 4.5) ** 2 + (y - 4.5) ** 2) ** 0.5 <= 4.5 and ((x - 4.5) ** 2 + (y - 4.5) ** 2) ** 0.5 > 2
                       or (y > 7 and abs(x - 4.5) <= (11.5 - y) * 0.7) else CLEAR),
    "room_logo_home": (52, 27, lambda x, y: ACCENT if y < 24 or abs(x - 40) < (27 - y) else CLEAR),
})


def rounded(width, height, colour):
    # A button face with rounded ends (the user card's follow and gift buttons).
    r = height / 2

    def pixel(x, y):
        cx = min(max(x + 0.5, r), width - r)
        return colour if ((x + 0.5 - cx) ** 2 + (y + 0.5 - r) ** 2) ** 0.5 <= r else CLEAR
    return width, height, pixel


def ring_arc(size, n):
    # The user card's live animation round the avatar: an arc turning a tenth each frame.
    import math

    def pixel(x, y):
        c = (size - 1) / 2
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        a = (math.atan2(y - c, x - c) / (2 * math.pi) * 10 - n) % 10
        if size / 2 - 5 <= d <= size / 2 - 1:
            return (255, 214, 64, 255) if a < 3 else (255, 255, 255, 90)
        return CLEAR
    return size, size, pixel


def cross(size, colour):
    def pixel(x, y):
        return colour if abs(x - y) <= 1 or abs(x + y - size + 1) <= 1 else CLEAR
    return size, size, pixel


PICTURES.update({
    "close": cross(16, WHITE),
    "baidu": (275, 120, lambda x, y: WHITE),
    "gift_normal": rounded(125, 40, (255, 92, 138, 255)),
    "focus_normal": rounded(125, 40, ACCENT),
    "focus_sel": rounded(125, 40, (170, 170, 170, 255)),
    "nv_icon": (12, 12, disc(12, 12, (255, 105, 160, 255))),
    "nan_icon": (12, 12, disc(12, 12, (70, 150, 255, 255))),
    "jubao_icon": (14, 14, lambda x, y: WHITE if y >= 12 - (12 - abs(x - 6.5) * 1.8) and y <= 12 else CLEAR),
    "share_wechat": (62, 62, disc(62, 62, (26, 173, 25, 255), WHITE)),
    "share_weibo": (62, 62, disc(62, 62, (230, 22, 45, 255), WHITE)),
    "share_pyq": (62, 62, disc(62, 62, (80, 200, 90, 255), WHITE)),
    "share_qq": (62, 62, disc(62, 62, (18, 183, 245, 255), WHITE)),
    "live_icon120X120": (120, 120, disc(120, 120, ACCENT, WHITE)),
    "Redheart": heart(30, (241, 72, 72, 255)),
    "Blueheart": heart(30, (59, 138, 218, 255)),
    "zhibo_heart2": heart(30, (255, 92, 138, 255)),
})
for n in range(1, 11):
    PICTURES[f"play_{n}_03"] = ring_arc(100, n)
def wide_heart(width, size, colour):
    # A heart in the middle of a wider clear picture: the like line shows it
    # in a 28 x 13 slot, so the picture has that slot's shape (at twice its
    # size) and the heart stays a heart instead of being pressed flat.
    _, _, inner = heart(size, colour)
    left = (width - size) // 2
    return width, size, lambda x, y: inner(x - left, y) if left <= x < left + size else CLEAR


for n, colour in enumerate([(255, 92, 138), (241, 72, 72), (253, 191, 45), (120, 210, 238), (216, 61, 255)], 1):
    PICTURES[f"zan_{n}"] = wide_heart(56, 26, colour + (255,))
def check(size):
    # A filled accent disc with a white tick: the chosen row's mark.
    c = (size - 1) / 2

    def pixel(x, y):
        if ((x - c) ** 2 + (y - c) ** 2) ** 0.5 > size / 2:
            return CLEAR
        u, v = x / size, y / size
        on_short = abs(v - (u + 0.12)) < 0.08 and 0.25 <= u <= 0.45
        on_long = abs(v - (1.0 - u) + 0.1) < 0.08 and 0.42 <= u <= 0.75
        return WHITE if on_short or on_long else ACCENT
    return size, size, pixel


def clear_cross(size):
    # A grey disc with a white cross: the search box's clear control.
    c = (size - 1) / 2

    def pixel(x, y):
        if ((x - c) ** 2 + (y - c) ** 2) ** 0.5 > size / 2:
            return CLEAR
        if abs(x - y) < 1.2 and 4 <= x <= size - 5 or abs(x + y - size + 1) < 1.2 and 4 <= x <= size - 5:
            return WHITE
        return (180, 150, 200, 255)
    return size, size, pixel


def wide_button(width, height, colour):
    r = height / 2

    def pixel(x, y):
        cx = min(max(x, r), width - 1 - r)
        return colour if ((x - cx) ** 2 + (y - (height - 1) / 2) ** 2) ** 0.5 <= r else CLEAR
    return width, height, pixel


PICTURES.update({
    # The ranking pages' bar: the accent going over to a warm gold.
    "gongxian_top": (64, 44, lambda x, y: (216 + int(39 * x / 63), 61 + int(120 * x / 63), 255 - int(200 * x / 63), 255)),
    "select": check(20),
    "clear_button": clear_cross(16),
    "login_button_bg_normal": wide_button(300, 44, ACCENT),
    "login_button_bg_down": wide_button(300, 44, (176, 58, 219, 255)),
})


def gradient(width, height, top, bottom):
    # A vertical blend, the recharge header's background.
    def pixel(x, y):
        t = y / max(1, height - 1)
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
    return width, height, pixel


def chevron(width, height, colour):
    def pixel(x, y):
        return colour if abs(abs(y - (height - 1) / 2) - (width - 1 - x)) <= 1.2 else CLEAR
    return width, height, pixel


# The recharge and withdrawal screens' pictures.
PICTURES.update({
    "pay_bg": gradient(375, 160, (216, 61, 255), (150, 60, 230)),
    "money_icon": (22, 22, disc(22, 22, (255, 194, 26, 255), (230, 150, 0, 255))),
    "hbfh": (10, 12, lambda x, y: ACCENT if abs(x - 4.5) <= 1 or y in (3, 6) else CLEAR),
    "historyIcon": (20, 20, disc(20, 20, CLEAR, WHITE)),
    "right": chevron(8, 13, (171, 174, 179, 255)),
    "rechargeSuc_": placeholder(200, 150, (255, 255, 255, 255), (120, 200, 120, 255)),
    "pay_apple": (24, 24, disc(24, 24, (60, 60, 60, 255))),
    "pay_zhifubao": (24, 24, disc(24, 24, (0, 160, 233, 255))),
    "pay_wehat": (24, 24, disc(24, 24, (26, 173, 25, 255))),
})


def magnifier(size, colour):
    # The search button: a ring with a short handle to the lower right.
    def pixel(x, y):
        c = size * 0.42
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if size * 0.28 <= d <= size * 0.38:
            return colour
        if x > c and y > c and abs((x - c) - (y - c)) <= 1.2 and d <= size * 0.62:
            return colour
        return CLEAR
    return size, size, pixel


def refresh_frame(n):
    # The home lists' pull-down animation: nine frames of a dot going round a ring.
    import math
    size = 60
    angle = (n - 1) * 2 * math.pi / 9

    def pixel(x, y):
        c = 29.5
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if ((x - c - 20 * math.cos(angle)) ** 2 + (y - c - 20 * math.sin(angle)) ** 2) ** 0.5 <= 6:
            return WHITE
        if 18 <= d <= 22:
            return (255, 255, 255, 110)
        return CLEAR
    return size, size, pixel


def empty_state(width, height, colour):
    # A list with nothing to show: a rounded box with three short lines.
    def pixel(x, y):
        if 10 <= x < width - 10 and 10 <= y < height - 10:
            if 24 <= x < width - 24 and y in range(30, height - 20, 18) and (y - 30) % 18 < 6:
                return WHITE
            return colour
        return CLEAR
    return width, height, pixel


# The home tab's pictures.
PICTURES.update({
    "searchIcon": magnifier(20, WHITE),
    "home_no_data": empty_state(120, 110, (212, 212, 212, 255)),
    "noFocusIcon": empty_state(120, 110, (225, 205, 235, 255)),
})
for n in range(1, 10):
    PICTURES[f"refresh{n:02d}"] = refresh_frame(n)


def plus_disc(size, colour):
    # A disc with a white plus: the avatar's add badge.
    base = disc(size, size, colour)
    c = (size - 1) / 2

    def pixel(x, y):
        if base(x, y) != CLEAR and ((abs(x - c) <= 1 and abs(y - c) <= size / 4) or (abs(y - c) <= 1 and abs(x - c) <= size / 4)):
            return WHITE
        return base(x, y)
    return size, size, pixel


def eye(width, height, colour, open_):
    # An eye's outline; the closed one a lid line only.
    cx, cy = (width - 1) / 2, (height - 1) / 2

    def pixel(x, y):
        d = ((x - cx) / (width / 2)) ** 2 + ((y - cy) / (height / 2)) ** 2
        if open_ and (0.75 <= d <= 1 or ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 <= height / 5):
            return colour
        if not open_ and y >= cy and 0.75 <= d <= 1:
            return colour
        return CLEAR
    return width, height, pixel


def framed(width, height, fill, border):
    def pixel(x, y):
        return border if x in (0, width - 1) or y in (0, height - 1) else fill
    return width, height, pixel


# The login road's pictures: the outside-account buttons in their vendors'
# colours, the field icons, the sex chooser's faces and the maker's logo.
GREY = (153, 153, 153, 255)
PICTURES.update({
    "login_cover_bg": (4, 4, lambda x, y: (20, 0, 40, 110)),
    "vizi": (80, 80, disc(80, 80, ACCENT, WHITE)),
    "wechat_login": (50, 50, disc(50, 50, (26, 173, 25, 255), WHITE)),
    "qq": (50, 50, disc(50, 50, (18, 150, 219, 255), WHITE)),
    "weibo_login": (50, 50, disc(50, 50, (230, 22, 45, 255), WHITE)),
    "velmora": (50, 50, disc(50, 50, ACCENT, WHITE)),
    "usernameIcon": (16, 18, lambda x, y: GREY if ((x - 7.5) ** 2 + (y - 5) ** 2 <= 16) or (y >= 11 and abs(x - 7.5) <= y - 7) else CLEAR),
    "passwordIcon": (16, 18, lambda x, y: GREY if (y >= 8) or (abs(((x - 7.5) ** 2 + (y - 8) ** 2) ** 0.5 - 5) <= 1.2 and y < 8) else CLEAR),
    "closeEyesIcon": eye(22, 12, GREY, False),
    "openEyesIcon": eye(22, 12, ACCENT, True),
    "edit_nickname_icon": (18, 18, lambda x, y: GREY if ((x - 8.5) ** 2 + (y - 5) ** 2 <= 16) or (y >= 11 and abs(x - 8.5) <= y - 7) else CLEAR),
    "edit_sex_icon": (18, 18, disc(18, 18, CLEAR, GREY)),
    "jiahao": plus_disc(22, ACCENT),
    "male": (70, 70, disc(70, 70, (90, 170, 250, 255))),
    "female": (70, 70, disc(70, 70, (255, 120, 170, 255))),
    "BG_About_logo": wide_button(200, 55, ACCENT),
    "Icon_username": (17, 17, disc(17, 17, GREY)),
    "Icon_password": (17, 17, lambda x, y: GREY if 3 <= x <= 13 and y >= 7 else CLEAR),
    "main_model_button_bg": framed(8, 8, WHITE, (255, 92, 38, 255)),
    "main_input_send_select": (8, 8, lambda x, y: (255, 92, 38, 255)),
})


ORANGE = (223, 153, 18, 255)


def music_button(kind, size=32):
    # The song row's round button: a light disc with an orange mark in it,
    # an arrow (download), a triangle (play) or two bars (pause).
    c = (size - 1) / 2

    def pixel(x, y):
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if d > size / 2:
            return CLEAR
        u, v = x - c, y - c
        if kind == "down":
            mark = (abs(u) <= 1.5 and -8 <= v <= 4) or (0 <= v - 1 <= 6 - abs(u) and v <= 8 and abs(u) <= 6)
        elif kind == "play":
            mark = -5 <= u <= 7 and abs(v) <= (7 - u) * 0.6
        else:
            mark = abs(v) <= 7 and (2 <= abs(u) <= 5)
        return ORANGE if mark else (245, 245, 245, 255)
    return size, size, pixel


def note(width, height, colour):
    # The empty list's picture: a quaver.
    def pixel(x, y):
        head = ((x - 6) ** 2 + (y - 15) ** 2) ** 0.5 <= 3.5
        stem = 8.5 <= x <= 10 and 2 <= y <= 15
        flag = y <= 6 and 10 <= x <= 10 + (6 - y) * 0.9 + 2
        return colour if head or stem or flag else CLEAR
    return width, height, pixel


PICTURES.update({
    "music_down": music_button("down"),
    "music_play": music_button("play"),
    "music_pause": music_button("pause"),
    "music_nolist": note(18, 20, (214, 214, 214, 255)),
})

# The room's tools panel: its dark tile and the items' pictures.
PICTURES.update({
    # Opaque: the menu opens over the chat lines in a multi-mic room, and a
    # tile that let them through would lay their text under its own.
    "video_toos_bg": (8, 8, lambda x, y: (28, 28, 32, 255)),
    "room_flash_off": (22, 22, disc(22, 22, CLEAR, WHITE)),
    "room_flash_on": (22, 22, disc(22, 22, (255, 214, 0, 255), WHITE)),
    "room_turn_off": (22, 22, disc(22, 22, (120, 200, 255, 255), WHITE)),
    "room_beauty_on": (22, 22, disc(22, 22, (255, 120, 170, 255), WHITE)),
    "room_music": note(22, 22, WHITE),
})


def row_icon(size, colour, mark):
    # A me-page row's icon: a rounded square of the row's colour with a white
    # mark (a bar chart, a coin, an arrow, stairs or a cog-like ring).
    c = (size - 1) / 2

    def pixel(x, y):
        u, v = x - c, y - c
        if max(abs(u), abs(v)) > size / 2 - 1:
            return CLEAR
        if mark == "bars":
            on = any(abs(x - bx) <= 1.2 and y >= by for bx, by in ((c - 5, c + 1), (c, c - 4), (c + 5, c - 1))) and y <= c + 6
        elif mark == "coin":
            on = abs((u * u + v * v) ** 0.5 - 5.5) <= 1.3
        elif mark == "arrow":
            on = (abs(u) <= 1.2 and -6 <= v <= 6) or (v >= 1 and abs(u) <= 7 - v and abs(u) >= 5 - v)
        elif mark == "stairs":
            on = (y >= c + 5 - 4 * ((x - c + 6) // 4)) and abs(u) <= 6 and v <= 6
        else:
            d = (u * u + v * v) ** 0.5
            on = 2.5 <= d <= 6.5 and not (3.5 < d < 5.5 and (abs(u) < 1.5 or abs(v) < 1.5))
        return WHITE if on else colour
    return size, size, pixel


def pencil(size, colour):
    def pixel(x, y):
        return colour if abs((x + y) - (size - 1)) <= 2 and 2 <= x <= size - 3 else CLEAR
    return size, size, pixel


def sex_mark(size, colour, female):
    c = (size - 1) / 2

    def pixel(x, y):
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        return colour if d <= size / 2 else CLEAR
    return size, size, pixel


# The me pages' pictures.
PICTURES.update({
    "persion_top_bg": gradient(375, 322, (196, 80, 255), (120, 70, 235)),
    "touxiang_bg": (96, 96, disc(96, 96, (255, 255, 255, 90), (255, 255, 255, 200))),
    "bianji_icon": pencil(20, WHITE),
    "gongxian_icon": row_icon(22, (255, 170, 40, 255), "bars"),
    "hcongzhi_icon": row_icon(22, (216, 61, 255, 255), "coin"),
    "tixian_icon": row_icon(22, (60, 170, 250, 255), "arrow"),
    "dengji_icon": row_icon(22, (250, 90, 110, 255), "stairs"),
    "shezhi_icon": row_icon(22, (120, 130, 150, 255), "cog"),
    "recharge": row_icon(22, (216, 61, 255, 255), "coin"),
    "cash": row_icon(22, (60, 170, 250, 255), "arrow"),
    "icon_list": row_icon(22, (255, 170, 40, 255), "bars"),
    "grade": row_icon(22, (250, 90, 110, 255), "stairs"),
    "icon_options": row_icon(22, (120, 130, 150, 255), "cog"),
    "change": pencil(20, (102, 102, 102, 255)),
    "women": sex_mark(12, (255, 105, 160, 255), True),
    "men": sex_mark(12, (80, 160, 250, 255), False),
})





def glow(size):
    # The level-up celebration's glow: golden rays round a soft centre, so its turn shows.
    import math

    def pixel(x, y):
        c = (size - 1) / 2
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if d > size / 2:
            return CLEAR
        a = math.atan2(y - c, x - c)
        ray = (math.cos(a * 12) + 1) / 2
        fade = 1 - d / (size / 2)
        alpha = int(255 * fade * (0.35 + 0.65 * ray))
        return (255, 214, 90, alpha)
    return size, size, pixel


def level_box(size):
    # The celebration's box: a violet card with a gold frame and a ribbon at its foot.
    def pixel(x, y):
        if x < 4 or y < 4 or x >= size - 4 or y >= size - 4:
            return (255, 214, 90, 255)
        if size * 0.72 <= y < size * 0.92 and 10 <= x < size - 10:
            return (176, 38, 120, 255)
        return (120, 44, 170, 235)
    return size, size, pixel


def lane_strip(width, height, left, right):
    # A level-up line's background: one colour blending into another, faded at its right end.
    def pixel(x, y):
        t = x / (width - 1)
        alpha = 230 if t < 0.8 else int(230 * (1 - t) / 0.2)
        return tuple(int(left[i] + (right[i] - left[i]) * t) for i in range(3)) + (alpha,)
    return width, height, pixel


def award_light(width, height):
    # The big award's light: a warm radial burst filling the banner.
    def pixel(x, y):
        cx, cy = (width - 1) / 2, (height - 1) / 2
        d = (((x - cx) / (width / 2)) ** 2 + ((y - cy) / (height / 2)) ** 2) ** 0.5
        if d > 1:
            return CLEAR
        return (255, 200, 60, int(200 * (1 - d)))
    return width, height, pixel


def award_plate(width, height):
    # The big award's plate: a red plaque with a gold rim and a dark band for the name.
    def pixel(x, y):
        rim = x < 3 or y < 3 or x >= width - 3 or y >= height - 3
        if rim:
            return (255, 214, 90, 255)
        # Under the banner's name box (banner height 150 - 82, less the plate's 10-point drop).
        if 58 <= y < 85 and 12 <= x < width - 12:
            return (120, 10, 30, 255)
        return (214, 36, 60, 255)
    return width, height, pixel


PICTURES.update({
    "uplvbg@2x": glow(300),
    "uplvbox@2x": level_box(160),
    "user_levelup_bg": lane_strip(240, 22, (253, 150, 45), (252, 85, 31)),
    "anchor_levelup_bg": lane_strip(240, 22, (216, 61, 255), (120, 60, 230)),
    "big_award_light": award_light(202, 150),
    "big_award_bg": award_plate(170, 128),
})


def bar_button(glyph, ground=(0, 0, 0, 110)):
    # The room's bottom bar: a dark translucent disc with a white glyph, so
    # it reads over any picture the stream shows; a switched-on tool has an
    # accent disc.
    size = 40
    c = (size - 1) / 2

    def pixel(x, y):
        dx, dy = x - c, y - c
        d = (dx * dx + dy * dy) ** 0.5
        if d > size / 2:
            return CLEAR
        if glyph(dx, dy):
            return WHITE
        return ground
    return size, size, pixel


def chat_glyph(dx, dy):
    # A speech bubble: a rounded box with a tail at its lower left.
    box = abs(dx) <= 10 and -8 <= dy <= 5 and not (abs(dx) > 8 and (dy < -6 or dy > 3))
    tail = 5 < dy <= 10 and -7 <= dx <= -7 + (10 - dy)
    dots = 0 >= dy >= -3 and any(abs(dx - px) <= 1.5 for px in (-5, 0, 5))
    return (box or tail) and not dots


def gift_glyph(dx, dy):
    body = abs(dx) <= 9 and -3 <= dy <= 9
    lid = abs(dx) <= 11 and -7 <= dy < -3
    ribbon = abs(dx) <= 1.5 or abs(dy + 5) <= 0.5
    bow = -12 <= dy < -7 and (abs(dx + 4) + abs(dy + 9.5) <= 3.5 or abs(dx - 4) + abs(dy + 9.5) <= 3.5)
    return ((body or lid) and not ribbon) or bow


def share_glyph(dx, dy):
    # Three joined dots.
    dots = [(-7, 0), (6, -7), (6, 7)]
    if any((dx - x) ** 2 + (dy - y) ** 2 <= 12 for x, y in dots):
        return True
    for (x0, y0), (x1, y1) in ((dots[0], dots[1]), (dots[0], dots[2])):
        t = max(0, min(1, ((dx - x0) * (x1 - x0) + (dy - y0) * (y1 - y0)) / ((x1 - x0) ** 2 + (y1 - y0) ** 2)))
        if (dx - x0 - t * (x1 - x0)) ** 2 + (dy - y0 - t * (y1 - y0)) ** 2 <= 1.2:
            return True
    return False


def voice_glyph(dx, dy):
    # A loudspeaker and one wave.
    box = -9 <= dx <= -5 and abs(dy) <= 4
    cone = -5 < dx <= 2 and abs(dy) <= 4 + (dx + 5) * 0.9
    d = (dx * dx + dy * dy) ** 0.5
    wave = dx > 3 and 8 <= d <= 10 and abs(dy) < 8
    return box or cone or wave


def muted_glyph(dx, dy):
    # The loudspeaker with a cross where its wave was: the microphone is off.
    box = -9 <= dx <= -5 and abs(dy) <= 4
    cone = -5 < dx <= 2 and abs(dy) <= 4 + (dx + 5) * 0.9
    cross = 4 <= dx <= 11 and abs(dy) <= 4 and (abs((dx - 7.5) - dy) <= 1.3 or abs((dx - 7.5) + dy) <= 1.3)
    return box or cone or cross


def settings_glyph(dx, dy):
    import math
    d = (dx * dx + dy * dy) ** 0.5
    teeth = 8 <= d <= 11 and (math.atan2(dy, dx) * 8 / math.pi) % 2 < 1
    return (4 <= d <= 8) or teeth


def plus_glyph(dx, dy):
    return (abs(dx) <= 1.5 and abs(dy) <= 10) or (abs(dy) <= 1.5 and abs(dx) <= 10)


PICTURES.update({
    "room_chat_off": bar_button(chat_glyph),
    "room_gift_off": bar_button(gift_glyph),
    "room_share_off": bar_button(share_glyph),
    "room_voice_off": bar_button(voice_glyph),
    "room_settings_off": bar_button(settings_glyph),
    "room_voice_on": bar_button(muted_glyph, (216, 61, 255, 200)),
    "room_settings_on": bar_button(settings_glyph, (216, 61, 255, 200)),
    "room_plus": bar_button(plus_glyph),
})


# The settings screens' pictures: the rows' arrow and the cleared-cache popup.
PICTURES.update({
    "jiantou": chevron(8, 13, (171, 174, 179, 255)),
    "clearCacheSuc": placeholder(200, 150, (255, 255, 255, 255), (216, 61, 255, 255)),
})


def mic_button(size, colour, mark):
    # The apply-mic button of the bottom bar: a dark disc with a white mark
    # ("plus" to apply, "minus" while queued, "mic" while speaking).
    base = disc(size, size, (26, 26, 30, 115), colour)
    c = (size - 1) / 2

    def pixel(x, y):
        if base(x, y) == CLEAR:
            return CLEAR
        dx, dy = abs(x - c), abs(y - c)
        if mark == "plus" and ((dx <= 1.5 and dy <= size / 5) or (dy <= 1.5 and dx <= size / 5)):
            return WHITE
        if mark == "minus" and dy <= 1.5 and dx <= size / 5:
            return WHITE
        if mark == "mic" and ((dx <= 4 and -9 <= y - c <= 3) or (abs(((x - c) ** 2 + (y - c + 1) ** 2) ** 0.5 - 8) <= 1 and y - c >= 0) or (dx <= 1 and 7 <= y - c <= 11)):
            return colour
        return base(x, y)
    return size, size, pixel


def minus_glyph(dx, dy):
    return abs(dy) <= 1.5 and abs(dx) <= 10


def mic_glyph(dx, dy):
    # A microphone: a rounded head, the cup round it and its stand.
    head = abs(dx) <= 4 and -10 <= dy <= 2
    cup = abs((dx * dx + (dy + 1) ** 2) ** 0.5 - 8) <= 1 and dy >= -1
    stand = abs(dx) <= 1 and 7 <= dy <= 11
    return head or cup or stand


def mic_ring(size):
    # The ring round mic 2's small circle: white with an accent edge outside.
    c = (size - 1) / 2

    def pixel(x, y):
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if size / 2 - 3 <= d <= size / 2:
            return ACCENT
        if size / 2 - 5 <= d < size / 2 - 3:
            return WHITE
        return CLEAR
    return size, size, pixel


def family_tab(width, height):
    # The family button: an accent tab rounded on the left, lying against the
    # screen's right edge, with two white heads (a family) on it.
    r = height / 2

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        if px < r and (px - r) ** 2 + (py - r) ** 2 > r * r:
            return CLEAR
        for cx, cy, s in ((20, 11, 4), (30, 11, 4)):
            if (px - cx) ** 2 + (py - cy) ** 2 <= s * s:
                return WHITE
            if abs(px - cx) <= 6.5 and cy + 5 <= py <= cy + 11 and (px - cx) ** 2 + (py - cy - 11) ** 2 <= 6.5 ** 2:
                return WHITE
        return ACCENT
    return width, height, pixel


def family_ring(size):
    # The ring of the anchor on screen: gold with a pale inner line, laid
    # over his round head as a pattern, clear inside.
    c = (size - 1) / 2

    def pixel(x, y):
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if size / 2 - 3 <= d <= size / 2:
            return (255, 196, 40, 255)
        if size / 2 - 4 <= d < size / 2 - 3:
            return (255, 240, 170, 255)
        return CLEAR
    return size, size, pixel


def live_bars(width, height, levels):
    # One frame of the "live" flag: three white bars of the given heights.
    def pixel(x, y):
        for i, h in enumerate(levels):
            left = 1 + i * 5
            if left <= x < left + 3 and height - h <= y < height:
                return WHITE
        return CLEAR
    return width, height, pixel


PICTURES.update({
    "room_del": bar_button(minus_glyph),
    "room_onMic": bar_button(mic_glyph),
    "miclist_btn": mic_button(18, ACCENT, "plus"),
    "videioView2": mic_ring(105),
    "orderMicListOnOffButton": (30, 30, disc(30, 30, ACCENT, WHITE)),
    "family_btn": family_tab(52, 30),
    "family_anchor": family_ring(64),
    "onmic1": live_bars(15, 11, (4, 8, 6)),
    "onmic2": live_bars(15, 11, (7, 4, 10)),
    "onmic3": live_bars(15, 11, (10, 6, 3)),
})


def rect_round(px, py, left, top, right, bottom, r):
    # Whether the pixel centre lies in the rounded rectangle.
    cx = min(max(px, left + r), right - r)
    cy = min(max(py, top + r), bottom - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def ready_camera(size):
    # The pre-live panel's camera switch: a white camera body with a clear lens.
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        c = size / 2
        lens = ((px - c) ** 2 + (py - c - 1.5) ** 2) ** 0.5
        if 3.5 <= lens <= 5.5:
            return WHITE
        if lens < 3.5:
            return CLEAR
        if rect_round(px, py, 3, 8, size - 3, size - 5, 3) or rect_round(px, py, c - 5, 5, c + 5, 10, 1.5):
            return WHITE
        return CLEAR
    return size, size, pixel


def ready_beauty(size):
    # The pre-live panel's beauty switch: a four-pointed sparkle and a small one.
    def star(px, py, cx, cy, r):
        u, v = abs(px - cx), abs(py - cy)
        return u ** 0.5 + v ** 0.5 <= r ** 0.5

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        if star(px, py, size * 0.45, size * 0.55, size * 0.42) or star(px, py, size * 0.78, size * 0.22, size * 0.18):
            return WHITE
        return CLEAR
    return size, size, pixel


def map_pin(width, height, colour):
    # The location pin: a round head with a hole over a downward point.
    r = width / 2

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        d = ((px - r) ** 2 + (py - r) ** 2) ** 0.5
        if d <= r * 0.38:
            return CLEAR
        if d <= r:
            return colour
        if py > r and abs(px - r) <= r * (height - py) / (height - r):
            return colour
        return CLEAR
    return width, height, pixel


def wechat_bubbles(size):
    # Two overlapping speech bubbles with their eyes, in the messenger's green.
    green = (26, 173, 25, 255)

    def oval(px, py, cx, cy, rx, ry):
        return ((px - cx) / rx) ** 2 + ((py - cy) / ry) ** 2 <= 1

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        for ex, ey in ((8.5, 10), (14.5, 10), (17, 18.5), (22, 18.5)):
            if (px - ex) ** 2 + (py - ey) ** 2 <= 1.6:
                return CLEAR
        if oval(px, py, 19.5, 18.5, 9.5, 7.5) or oval(px, py, 11.5, 11, 10.5, 8.5):
            return green
        if px < 8 and 17 <= py <= 23 and px + py >= 23:
            return green
        return CLEAR
    return size, size, pixel


def moments(size):
    # The friends' circle: a shutter of six coloured blades round a clear centre.
    import math
    hues = [(251, 186, 38, 255), (134, 199, 63, 255), (38, 180, 224, 255), (89, 110, 230, 255),
            (232, 75, 90, 255), (246, 135, 45, 255)]

    def pixel(x, y):
        c = size / 2
        px, py = x + 0.5 - c, y + 0.5 - c
        d = (px * px + py * py) ** 0.5
        if d > c - 0.5 or d < c * 0.32:
            return CLEAR
        a = (math.atan2(py, px) + math.pi) / (2 * math.pi) * 6
        return hues[int(a) % 6]
    return size, size, pixel


def weibo_eye(size):
    # The microblog's mark: a red eye with a white and a dark pupil, and an arc above.
    red = (230, 22, 45, 255)

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        d_arc = ((px - 22) ** 2 + (py - 9) ** 2) ** 0.5
        if 5 <= d_arc <= 7 and px > 22 and py < 9:
            return (255, 160, 30, 255)
        if ((px - 13) / 8) ** 2 + ((py - 15.5) / 5.5) ** 2 <= 1:
            return (40, 30, 30, 255)
        if ((px - 13) / 9.5) ** 2 + ((py - 15.5) / 7) ** 2 <= 1:
            return WHITE
        if ((px - 14) / 13) ** 2 + ((py - 17) / 10) ** 2 <= 1:
            return red
        return CLEAR
    return size, size, pixel


def badge_check(width, height):
    # The identity card's title badge: a purple shield with a white tick.
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        c = width / 2
        half = 8 if py < 12 else 8 * (height - py) / (height - 12)
        if abs(px - c) > half or py < 1:
            return CLEAR
        on_tick = abs(py - (px - c + 12)) <= 1.2 and c - 5 <= px <= c - 1 or \
            abs(py - (-(px - c) + 12 - 2)) <= 1.2 and c - 1 <= px <= c + 5
        return WHITE if on_tick else ACCENT
    return width, height, pixel


def phone_glyph(width, height, colour):
    # The number field's icon: a handset outline with its button.
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        outer = rect_round(px, py, 2.5, 0.5, width - 2.5, height - 0.5, 2.5)
        inner = rect_round(px, py, 4, 3, width - 4, height - 5, 0.5)
        if outer and not inner:
            if (px - width / 2) ** 2 + (py - (height - 2.6)) ** 2 <= 1.3:
                return CLEAR
            return colour
        return CLEAR
    return width, height, pixel


def message_glyph(width, height, colour):
    # The code field's icon: a speech bubble outline with three dots.
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        outer = rect_round(px, py, 0.5, 2.5, width - 0.5, 15.5, 3)
        inner = rect_round(px, py, 2, 4, width - 2, 14, 2)
        tail = 15 <= py <= 19 and 4 <= px <= 4 + (19 - py)
        if (outer and not inner) or tail:
            return colour
        for dx in (4.5, 8, 11.5):
            if (px - dx) ** 2 + (py - 9) ** 2 <= 1.4:
                return colour
        return CLEAR
    return width, height, pixel


GREY_ICON = (160, 160, 170, 255)

PICTURES.update({
    "room_ready_camera": ready_camera(28),
    "room_ready_beauty": ready_beauty(28),
    "room_location": map_pin(12, 16, WHITE),
    "wechat": wechat_bubbles(30),
    "pyq": moments(30),
    "weibo": weibo_eye(30),
    "close_black": cross(18, (68, 68, 68, 255)),
    "zbrz_top": badge_check(27, 20),
    "zbrz_phone": phone_glyph(16, 20, GREY_ICON),
    "zbrz_sms": message_glyph(16, 20, GREY_ICON),
})


def close_disc(size):
    # The room's close button: a white cross on a dark see-through disc, so it
    # shows over any picture the stream draws beneath it.
    c, r = (size - 1) / 2, size / 2
    arm = size * 0.22

    def pixel(x, y):
        d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
        if d > r:
            return CLEAR
        dx, dy = x - c, y - c
        if max(abs(dx), abs(dy)) <= arm and (abs(dx - dy) <= 1.2 or abs(dx + dy) <= 1.2):
            return WHITE
        return (0, 0, 0, 110)
    return size, size, pixel


PICTURES["closeButton"] = close_disc(30)


# Pictures drawn with cairo: a glyph of the icon font or words on a shape.
class Drawn:
    def __init__(self, paint):
        self.paint = paint


def rgba(colour):
    return tuple(c / 255 for c in colour[:3]) + ((colour[3] if len(colour) > 3 else 255) / 255,)


def show_text(ctx, text, family, size_px, colour, cx, cy, bold=False):
    # Centres the text's ink on (cx, cy).
    layout = PangoCairo.create_layout(ctx)
    desc = Pango.FontDescription.from_string(family + (" Bold" if bold else ""))
    desc.set_absolute_size(size_px * Pango.SCALE)
    layout.set_font_description(desc)
    layout.set_text(text, -1)
    ink, _ = layout.get_pixel_extents()
    ctx.move_to(cx - ink.x - ink.width / 2, cy - ink.y - ink.height / 2)
    ctx.set_source_rgba(*rgba(colour))
    PangoCairo.show_layout(ctx, layout)


def glyph(ctx, char, size_px, colour, cx, cy):
    show_text(ctx, char, "FontAwesome", size_px, colour, cx, cy)


def fill_disc(ctx, cx, cy, r, colour):
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.set_source_rgba(*rgba(colour))
    ctx.fill()


def round_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def glyph_disc(size, char, colour, ring=None, mark=WHITE, scale=0.5):
    # A vendor's or an action's button: a disc in its colour, a white glyph.
    def paint(ctx, w, h):
        fill_disc(ctx, w / 2, h / 2, w / 2, ring or colour)
        if ring:
            fill_disc(ctx, w / 2, h / 2, w / 2 - 3, colour)
        glyph(ctx, char, size * scale, mark, w / 2, h / 2)
    return size, size, Drawn(paint)


def glyph_only(width, height, char, colour, scale=0.85):
    def paint(ctx, w, h):
        glyph(ctx, char, min(w, h) * scale, colour, w / 2, h / 2)
    return width, height, Drawn(paint)


import math  # noqa: E402

# Icon font code points (Font Awesome 4.7).
FA = {
    "home": "\uf015", "user": "\uf007", "video": "\uf03d", "comment": "\uf075", "share": "\uf1e0",
    "gift": "\uf06b", "cog": "\uf013", "mic": "\uf130", "mic_off": "\uf131", "plus": "\uf067",
    "minus": "\uf068", "heart": "\uf004", "weixin": "\uf1d7", "qq": "\uf1d6", "weibo": "\uf18a",
    "camera": "\uf030", "picture": "\uf03e", "close": "\uf00d", "check": "\uf00c", "hand_up": "\uf0a6",
    "hand_down": "\uf0a7", "arrows_v": "\uf07d", "arrows_h": "\uf07e", "moments": "\uf10c",
    "venus": "\uf221", "mars": "\uf222", "venus_mars": "\uf228", "bolt": "\uf0e7", "flip": "\uf021",
    "magic": "\uf0d0", "music": "\uf001", "list": "\uf03a", "search": "\uf002", "history": "\uf1da",
    "apple": "\uf179", "card": "\uf09d", "sign_out": "\uf08b",
    "pencil": "\uf040",
}

WECHAT_GREEN = (26, 173, 25, 255)
QQ_BLUE = (18, 150, 219, 255)
WEIBO_RED = (230, 22, 45, 255)
DARK = (0, 0, 0, 110)


def bar_glyph(char, ground=DARK):
    # The room's bottom bar: a dark see-through disc with a white glyph, so it
    # reads over any picture the stream shows; a switched-on tool is accent.
    return glyph_disc(40, char, ground, scale=0.5)


def result_popup(width, height, title, line):
    # A result popup's picture, which carries its message: a white card, a
    # green tick and the words.
    def paint(ctx, w, h):
        round_rect(ctx, 0.5, 0.5, w - 1, h - 1, 14)
        ctx.set_source_rgba(*rgba(WHITE))
        ctx.fill()
        fill_disc(ctx, w / 2, 50, 30, (76, 196, 110, 255))
        glyph(ctx, FA["check"], 32, WHITE, w / 2, 51)
        show_text(ctx, title, "WenQuanYi Micro Hei", 20, (51, 51, 51, 255), w / 2, 104, bold=True)
        show_text(ctx, line, "WenQuanYi Micro Hei", 14, (120, 120, 120, 255), w / 2, 129)
    return width, height, Drawn(paint)


def guide(width, height, arrows, hand, caption=None):
    # The first-visit guide's pictures: a hand over a double arrow.
    def paint(ctx, w, h):
        glyph(ctx, arrows, min(w, h) * 0.7, (255, 255, 255, 230), w / 2, h / 2)
        glyph(ctx, hand, min(w, h) * 0.45, (255, 214, 64, 255), w / 2 + min(w, h) * 0.12, h / 2 + min(w, h) * 0.2)
    return width, height, Drawn(paint)


def send_gift_guide(width, height):
    # Points at the bar's gift button in the lower right corner.
    def paint(ctx, w, h):
        fill_disc(ctx, w - 26, h - 26, 22, (255, 255, 255, 60))
        glyph(ctx, FA["gift"], 22, WHITE, w - 26, h - 26)
        glyph(ctx, FA["hand_down"], 34, (255, 214, 64, 255), w - 62, h - 58)
    return width, height, Drawn(paint)


def arrow_right(width, height, colour):
    def paint(ctx, w, h):
        ctx.move_to(1, 1)
        ctx.line_to(w - 1.5, h / 2)
        ctx.line_to(1, h - 1)
        ctx.set_line_width(1.6)
        ctx.set_source_rgba(*rgba(colour))
        ctx.stroke()
    return width, height, Drawn(paint)


def rounded_panel(width, height, radius, colour):
    def paint(ctx, w, h):
        round_rect(ctx, 0, 0, w, h, radius)
        ctx.set_source_rgba(*rgba(colour))
        ctx.fill()
    return width, height, Drawn(paint)


def gift_placeholder(size):
    def paint(ctx, w, h):
        round_rect(ctx, 2, 2, w - 4, h - 4, 10)
        ctx.set_source_rgba(*rgba((236, 236, 240, 255)))
        ctx.fill()
        glyph(ctx, FA["gift"], w * 0.5, (190, 190, 200, 255), w / 2, h / 2)
    return size, size, Drawn(paint)


PICTURES.update({
    # The login chooser's outside accounts, in their vendors' colours.
    "wechat_login": glyph_disc(50, FA["weixin"], WECHAT_GREEN, WHITE, scale=0.46),
    "qq": glyph_disc(50, FA["qq"], QQ_BLUE, WHITE, scale=0.46),
    "weibo_login": glyph_disc(50, FA["weibo"], WEIBO_RED, WHITE, scale=0.46),
    # The share panel's targets.
    "share_wechat": glyph_disc(62, FA["weixin"], WECHAT_GREEN, WHITE, scale=0.45),
    "share_weibo": glyph_disc(62, FA["weibo"], WEIBO_RED, WHITE, scale=0.45),
    "share_pyq": glyph_disc(62, FA["camera"], (80, 200, 90, 255), WHITE, scale=0.4),
    "share_qq": glyph_disc(62, FA["qq"], (18, 183, 245, 255), WHITE, scale=0.45),
    # The tab bar: home, me, and the live button in the middle.
    "home_off": glyph_only(26, 26, FA["home"], (135, 135, 135, 255)),
    "home_on": glyph_only(26, 26, FA["home"], ACCENT),
    "me_off": glyph_only(26, 26, FA["user"], (135, 135, 135, 255)),
    "me_on": glyph_only(26, 26, FA["user"], ACCENT),
    "live": glyph_disc(64, FA["video"], ACCENT, WHITE, scale=0.42),
    # The room's bottom bar.
    "room_chat_off": bar_glyph(FA["comment"]),
    "room_gift_off": bar_glyph(FA["gift"]),
    "room_share_off": bar_glyph(FA["share"]),
    "room_voice_off": bar_glyph(FA["mic"]),
    "room_voice_on": bar_glyph(FA["mic_off"], (216, 61, 255, 200)),
    "room_settings_off": bar_glyph(FA["cog"]),
    "room_settings_on": bar_glyph(FA["cog"], (216, 61, 255, 200)),
    "room_plus": bar_glyph(FA["plus"]),
    "room_del": bar_glyph(FA["minus"]),
    # A speaker's own button leaves the mic: a red door-out, never the mute
    # button's microphone beside it.
    "room_onMic": bar_glyph(FA["sign_out"], (226, 56, 78, 220)),
    # The head pill's follow heart and the earnings pill's arrow.
    "flowHeart": glyph_disc(24, FA["heart"], (255, 92, 138, 255), scale=0.5),
    "gongxian_click_right": arrow_right(6, 10, (255, 255, 255, 204)),
    # The gift panel's placeholder and the first visit's guide.
    "Default_gift": gift_placeholder(60),
    "first_sendGift": send_gift_guide(120, 90),
    "fist_upDown": guide(60, 120, FA["arrows_v"], FA["hand_up"]),
    "fist_leftRight": guide(200, 50, FA["arrows_h"], FA["hand_up"]),
    # The photo sheet's buttons and the picture chooser's two tiles.
    "setting_camera": glyph_only(20, 20, FA["camera"], WHITE),
    "setting_photo": glyph_only(20, 20, FA["picture"], WHITE),
    "btn_camera_close": glyph_disc(36, FA["close"], (255, 255, 255, 230), mark=(120, 120, 120, 255), scale=0.5),
    "camera": glyph_disc(50, FA["camera"], ACCENT, scale=0.44),
    "album": glyph_disc(50, FA["picture"], (253, 150, 45, 255), scale=0.44),
    # The alert's white card, stretched from its middle.
    "common_middle_bg": rounded_panel(30, 30, 10, WHITE),
    # The sexes, the tools panel, the maker's logo and the payment rows.
    "nv_icon": glyph_disc(12, FA["venus"], (255, 105, 160, 255), scale=0.8),
    "nan_icon": glyph_disc(12, FA["mars"], (70, 150, 255, 255), scale=0.8),
    "female": glyph_disc(70, FA["venus"], (255, 120, 170, 255), scale=0.55),
    "male": glyph_disc(70, FA["mars"], (90, 170, 250, 255), scale=0.55),
    "edit_sex_icon": glyph_only(18, 18, FA["venus_mars"], GREY),
    "Icon_username": glyph_only(17, 17, FA["user"], GREY),
    "room_flash_off": glyph_only(22, 22, FA["bolt"], WHITE),
    "room_flash_on": glyph_disc(22, FA["bolt"], (255, 214, 0, 255), scale=0.7),
    "room_turn_off": glyph_only(22, 22, FA["flip"], WHITE),
    "room_beauty_on": glyph_only(22, 22, FA["magic"], WHITE),
    "room_music": glyph_only(22, 22, FA["music"], WHITE),
    "orderMicListOnOffButton": glyph_disc(30, FA["list"], ACCENT, WHITE, scale=0.45),
    "music_search": glyph_only(16, 16, FA["search"], WHITE),
    "historyIcon": glyph_only(20, 20, FA["history"], WHITE),
    "pay_apple": glyph_disc(24, FA["apple"], (60, 60, 60, 255), scale=0.6),
    "pay_zhifubao": glyph_disc(24, FA["card"], (0, 160, 233, 255), scale=0.5),
    "pay_wehat": glyph_disc(24, FA["weixin"], (26, 173, 25, 255), scale=0.55),
    # The result popups carry their messages: the settings' cache cleared,
    # the recharge screen's purchase paid.
    "clearCacheSuc": result_popup(200, 150, "清理缓存", "已完成"),
    "rechargeSuc_": result_popup(200, 150, "充值成功", "K点已到账"),
})


def text_mark(width, height, text, colour, size_px, family="DejaVu Sans Bold"):
    # A short text as a picture: the recharge price's currency sign.
    def paint(ctx, w, h):
        show_text(ctx, text, family, size_px, colour, w / 2, h / 2)
    return width, height, Drawn(paint)


def logo(size, ring=True):
    # The app's mark: its initial in white on the accent disc, a white ring round it.
    def paint(ctx, w, h):
        fill_disc(ctx, w / 2, h / 2, w / 2, WHITE if ring else ACCENT)
        fill_disc(ctx, w / 2, h / 2, w / 2 - (3 if ring else 0), ACCENT)
        show_text(ctx, "V", "DejaVu Sans Bold", w * 0.5, WHITE, w / 2, h / 2)
    return size, size, Drawn(paint)


def square_glyph(size, colour, char, scale=0.62):
    # A me-page row's icon drawn with the icon font: a rounded square of the
    # row's colour and a white glyph.
    def paint(ctx, w, h):
        round_rect(ctx, 1, 1, w - 2, h - 2, 4)
        ctx.set_source_rgba(*rgba(colour))
        ctx.fill()
        glyph(ctx, char, w * scale, WHITE, w / 2, h / 2)
    return size, size, Drawn(paint)


def moments_disc(size):
    # The friends' circle on a white disc, so it reads over any picture.
    shutter = moments(size - 6)[2]

    def paint(ctx, w, h):
        fill_disc(ctx, w / 2, h / 2, w / 2, WHITE)
        inner = size - 6
        for y in range(inner):
            for x in range(inner):
                colour = shutter(x, y)
                if colour[3] == 0:
                    continue
                ctx.rectangle(3 + x, 3 + y, 1, 1)
                ctx.set_source_rgba(*rgba(colour))
                ctx.fill()
    return size, size, Drawn(paint)


PICTURES.update({
    # The recharge price's mark is the yuan sign.
    "hbfh": text_mark(10, 12, "\u00a5", ACCENT, 12),
    # The login chooser's logo and the maker account's button carry the app's initial.
    "vizi": logo(80),
    "velmora": logo(50),
    # The pre-live panel's share targets: the vendors' marks on their own
    # colours, so none fades into the picture under the panel.
    "wechat": glyph_disc(30, FA["weixin"], WECHAT_GREEN, scale=0.55),
    "weibo": glyph_disc(30, FA["weibo"], WEIBO_RED, scale=0.55),
    "pyq": moments_disc(30),
    # The me pages: a pencil for editing, a gear for the settings rows.
    "bianji_icon": glyph_only(20, 20, FA["pencil"], WHITE, scale=0.8),
    "change": glyph_only(20, 20, FA["pencil"], (102, 102, 102, 255), scale=0.8),
    "shezhi_icon": square_glyph(22, (120, 130, 150, 255), FA["cog"]),
    "icon_options": square_glyph(22, (120, 130, 150, 255), FA["cog"]),
})


def start_frame(n, count=130, size=375):
    # The start of a broadcast (2.6 s): a camera badge springs up in the
    # middle, rings go out from it, and the whole fades in the last fifth.
    def paint(ctx, w, h):
        t = n / (count - 1)
        fade = 1.0 if t < 0.8 else max(0.0, (1 - t) / 0.2)
        grow = min(1.0, t / 0.25)
        scale = grow * (1.15 - 0.15 * grow)
        c = w / 2
        for k in range(3):
            ring = (t * 1.6 - k * 0.25) % 1.0
            ctx.arc(c, c, 60 + ring * 120, 0, 2 * math.pi)
            ctx.set_line_width(6 * (1 - ring))
            ctx.set_source_rgba(235 / 255, 157 / 255, 1, 0.8 * (1 - ring) * fade)
            ctx.stroke()
        if scale > 0:
            fill_disc(ctx, c, c, 70 * scale, (255, 255, 255, int(255 * fade)))
            fill_disc(ctx, c, c, 64 * scale, (216, 61, 255, int(255 * fade)))
            glyph(ctx, FA["video"], 60 * scale, (255, 255, 255, int(255 * fade)), c, c)
    return size, size, Drawn(paint)


for n in range(130):
    PICTURES[f"daban_{n:05d}-min"] = start_frame(n)


def main():
    out = Path(sys.argv[1])
    names = sys.argv[2:] or sorted(PICTURES)
    out.mkdir(parents=True, exist_ok=True)
    for name in names:
        w, h, pixel = PICTURES[name]
        if isinstance(pixel, Drawn):
            surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
            ctx = cairo.Context(surface)
            pixel.paint(ctx, w, h)
            surface.flush()
            surface.write_to_png(str(out / f"{name}.png"))
        else:
            (out / f"{name}.png").write_bytes(png(w, h, pixel))


if __name__ == "__main__":
    main()
