#!/usr/bin/env python3
"""Builds the simplified/traditional code tables and the extended character lists.

Sources, all from Debian packages:
  - the GB2312 and Big5 character sets, through the C library's iconv;
  - the simplified/traditional character correspondence of OpenCC
    (libopencc-data: STCharacters, TSCharacters and TWPhrases), dumped to
    text with opencc_dict (package opencc).

Outputs:
  src/foundation/GbBig5Tables.cpp   GbToBig5Table (87 x 94 cells) and
                                    Big5ToGbTable (94 x 157 cells), 16-bit
                                    codes, 0x2020 where no counterpart exists
  resources/gb.txt, resources/big5.txt
                                    the extended lists: the character at
                                    position n of one corresponds to the
                                    character at position n of the other

Rules:
  GB2312 -> Big5: decode the code; its traditional form is OpenCC's first
    traditional candidate that Big5 can hold (the character itself when OpenCC
    lists none). A character whose Taiwan usage names another single character
    (TWPhrases, e.g. the chemistry names) has no counterpart: the two scripts
    do not agree on it and keeping the character is safer than guessing.
  Big5 -> GB2312: decode the code; its simplified form is OpenCC's first
    simplified candidate that GB2312 can hold, else the character itself when
    GB2312 holds it.

Usage: tools/make_code_tables.py [repository root]
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile

OPENCC_DIR = "/usr/share/opencc"
NO_COUNTERPART = 0x2020

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p,
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]


class Iconv:
    """One iconv conversion; convert() answers None for anything it cannot map."""

    def __init__(self, to_code, from_code):
        self.cd = libc.iconv_open(to_code.encode(), from_code.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise RuntimeError(f"iconv cannot convert {from_code} to {to_code}")

    def convert(self, data):
        # Reset the state so one failure never leaks into the next call.
        libc.iconv(self.cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inptr = ctypes.c_char_p(ctypes.addressof(inbuf))
        outptr = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        res = libc.iconv(self.cd, ctypes.byref(inptr), ctypes.byref(inleft),
                         ctypes.byref(outptr), ctypes.byref(outleft))
        if res == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        flushed = libc.iconv(self.cd, None, None, ctypes.byref(outptr), ctypes.byref(outleft))
        if flushed == ctypes.c_size_t(-1).value:
            return None
        return outbuf.raw[:64 - outleft.value]


def load_opencc(name):
    """Dictionary from key text to its candidate list, from an OpenCC .ocd2 file."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, name + ".txt")
        subprocess.run(["opencc_dict", "-i", os.path.join(OPENCC_DIR, name + ".ocd2"),
                        "-o", out, "-f", "ocd2", "-t", "text"], check=True)
        table = {}
        with open(out, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line:
                    continue
                key, values = line.split("\t", 1)
                table[key] = values.split(" ")
        return table


def code_of(encoded):
    if encoded is None or len(encoded) != 2:
        return None
    return (encoded[0] << 8) | encoded[1]


def build_gb_to_big5(st, tw_usage, gb_dec, big5_enc):
    cells = []
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            cell = NO_COUNTERPART
            raw = gb_dec.convert(bytes([lead, trail]))
            if raw is not None:
                ch = raw.decode("utf-8")
                tw = tw_usage.get(ch)
                if not (tw and tw[0] != ch):
                    for cand in st.get(ch, [ch]):
                        code = code_of(big5_enc.convert(cand.encode("utf-8")))
                        if code is not None:
                            cell = code
                            break
            cells.append(cell)
    assert len(cells) == 8178
    return cells


def build_big5_to_gb(ts, big5_dec, gb_enc):
    cells = []
    for lead in range(0xA1, 0xFF):
        for trail in list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF)):
            cell = NO_COUNTERPART
            raw = big5_dec.convert(bytes([lead, trail]))
            if raw is not None:
                ch = raw.decode("utf-8")
                for cand in ts.get(ch, []) + [ch]:
                    code = code_of(gb_enc.convert(cand.encode("utf-8")))
                    if code is not None and 0xA1 <= code >> 8 <= 0xF7 and 0xA1 <= code & 0xFF <= 0xFE:
                        cell = code
                        break
            cells.append(cell)
    assert len(cells) == 14758
    return cells


def build_lists(st, ts):
    """Pairs (simplified, traditional) ordered so that the first occurrence of a
    character in either list gives its customary counterpart: OpenCC's first
    candidate, or the character itself when that is its own first candidate
    (family 家 stays 家, though 傢 simplifies to it)."""
    def single_unit(c):
        return len(c) == 1 and ord(c) < 0x10000

    def forward(c):
        return st.get(c, [c])[0]

    def backward(c):
        return ts.get(c, [c])[0]

    pairs = set()
    for s in st:
        t = st[s][0]
        if single_unit(s) and single_unit(t) and s != t:
            pairs.add((s, t))
    for t in ts:
        s = ts[t][0]
        if single_unit(s) and single_unit(t) and s != t:
            pairs.add((s, t))
    # A character reached only through a rare form stands for itself first.
    identities = set()
    for s, t in pairs:
        for c in (s, t):
            if forward(c) == c and backward(c) == c:
                identities.add((c, c))

    gb, big5 = [], []
    first_gb, first_big5 = {}, {}

    def fits(pair):
        s, t = pair
        return first_gb.get(s, forward(s)) == first_gb.get(s, t) and \
            first_big5.get(t, backward(t)) == first_big5.get(t, s)

    def place(pair):
        s, t = pair
        first_gb.setdefault(s, t)
        first_big5.setdefault(t, s)
        gb.append(s)
        big5.append(t)

    # Pairs that both directions name first, then any pair whose characters
    # already have their first occurrence (or get the right one), round by
    # round; what is left cannot be made right in both directions and goes last.
    waiting = sorted(pairs) + sorted(identities)
    waiting.sort(key=lambda pair: not (forward(pair[0]) == pair[1] and backward(pair[1]) == pair[0]))
    while waiting:
        rest = []
        for pair in waiting:
            if fits(pair):
                place(pair)
            else:
                rest.append(pair)
        if len(rest) == len(waiting):
            break
        waiting = rest
    for pair in waiting:
        if pair[0] != pair[1]:
            place(pair)
    return "".join(gb), "".join(big5)


def write_tables(path, gb_to_big5, big5_to_gb):
    def rows(cells, per_row):
        out = []
        for i in range(0, len(cells), per_row):
            out.append("    " + ", ".join(f"0x{c:04X}" for c in cells[i:i + per_row]) + ",")
        return "\n".join(out)

    missing_gb = sum(1 for c in gb_to_big5 if c == NO_COUNTERPART)
    missing_big5 = sum(1 for c in big5_to_gb if c == NO_COUNTERPART)
    with open(path, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/make_code_tables.py from the GB2312 and Big5 character\n")
        f.write("// sets (iconv) and OpenCC's simplified/traditional correspondence. Do not edit.\n")
        f.write(f"// Cells without counterpart: {missing_gb} of GB2312, {missing_big5} of Big5.\n")
        f.write('#include "foundation/GbBig5Convert.h"\n\n')
        f.write("const uint16_t GbToBig5Table[kGbToBig5TableSize] = {\n")
        f.write(rows(gb_to_big5, 94) + "\n};\n\n")
        f.write("const uint16_t Big5ToGbTable[kBig5ToGbTableSize] = {\n")
        f.write(rows(big5_to_gb, 157) + "\n};\n")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    st = load_opencc("STCharacters")
    ts = load_opencc("TSCharacters")
    tw_usage = {k: v for k, v in load_opencc("TWPhrases").items() if len(k) == 1}

    gb_dec = Iconv("UTF-8", "GB2312")
    gb_enc = Iconv("GB2312", "UTF-8")
    big5_dec = Iconv("UTF-8", "BIG5")
    big5_enc = Iconv("BIG5", "UTF-8")

    gb_to_big5 = build_gb_to_big5(st, tw_usage, gb_dec, big5_enc)
    big5_to_gb = build_big5_to_gb(ts, big5_dec, gb_enc)
    write_tables(os.path.join(root, "src", "foundation", "GbBig5Tables.cpp"), gb_to_big5, big5_to_gb)

    gb_list, big5_list = build_lists(st, ts)
    for name, text in (("gb.txt", gb_list), ("big5.txt", big5_list)):
        with open(os.path.join(root, "resources", name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
