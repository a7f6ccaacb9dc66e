#!/usr/bin/env python3
"""Writes src/RoomKernel/base/BlowfishTables.cpp: Blowfish's
initial P-array and S-boxes, the fractional hexadecimal digits of pi
(computed here with Machin's formula in integer arithmetic)."""
import sys

WORDS = 18 + 4 * 256


def arctan_inv(x, one):
    total = term = one // x
    x2, n, sign = x * x, 1, -1
    while term:
        term //= x2
        total += sign * (term // (2 * n + 1))
        sign, n = -sign, n + 1
    return total


def pi_words():
    bits = WORDS * 32 + 128
    one = 1 << bits
    frac = 4 * (4 * arctan_inv(5, one) - arctan_inv(239, one)) - (3 << bits)
    words = []
    for _ in range(WORDS):
        frac <<= 32
        words.append(frac >> bits)
        frac &= one - 1
    return words


def rows(ws, indent):
    return [indent + ', '.join('0x%08X' % x for x in ws[i:i + 6]) + ',' for i in range(0, len(ws), 6)]


def main():
    w = pi_words()
    assert w[0] == 0x243F6A88 and w[18] == 0xD1310BA6 and w[-1] == 0x3AC372E6
    out = ["// Blowfish's published initial values: the fractional hexadecimal digits of",
           "// pi, P-array first, then the four S-boxes. Read-only, any thread.",
           '#include "RoomKernel/base/BlowfishTables.h"', '',
           'const uint32_t kBlowfishInitP[18] = {', *rows(w[:18], '    '), '};', '',
           'const uint32_t kBlowfishInitS[4][256] = {']
    for s in range(4):
        out += ['    {', *rows(w[18 + 256 * s:18 + 256 * (s + 1)], '        '), '    },']
    out.append('};')
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
