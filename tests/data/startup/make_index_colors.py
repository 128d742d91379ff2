#!/usr/bin/env python3
# Writes index_colors.txt: entries 32..127 of the index colour table as "i RRGGBB-as-TColor",
# computed with exact fractions and rounding halves to even, independently of the program.
from fractions import Fraction as F

def hsv(h, s, v):
    if s == 0:
        r = g = b = v
    else:
        sec = int(h / 60)
        f = h / 60 - sec
        p, q, t = v * (1 - s), v * (1 - f * s), v * (1 - (1 - f) * s)
        r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][sec]
    ch = lambda x: round(x * 255)  # Fraction rounding: halves to even
    return ch(r) + 256 * ch(g) + 65536 * ch(b)

with open('index_colors.txt', 'w', newline='\n') as out:
    for i in range(32, 128):
        k = i - 32
        h = F(k % 16) * F(45, 2)
        if i <= 95:
            v = 1 - F(k // 32) * F(32, 96)
            s = 1 - F((k // 32) % 2, 2)
        else:
            v, s = F(1), F(1, 4)
        out.write('%d %06X\n' % (i, hsv(h, s, v)))
