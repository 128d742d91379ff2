#!/usr/bin/env python3
"""Reference values for tests/platform/test_numeric.cpp.

Run once by hand (python3 with numpy and scipy); its output is pasted into the test as
constants. Least-squares solutions are computed exactly with rational arithmetic on the
normal equations (the inputs are doubles, which Fraction holds exactly), so they do not
share any numerical method with the code under test; scipy supplies Student's t.
"""
import math
from fractions import Fraction as Fr

import numpy as np
from scipy import stats


def solve_exact(a, b):
    """Gauss-Jordan elimination on Fractions."""
    n = len(a)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        piv = next(r for r in range(c, n) if m[r][c] != 0)
        m[c], m[piv] = m[piv], m[c]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def inverse_exact(a):
    n = len(a)
    cols = [solve_exact(a, [Fr(int(i == j)) for i in range(n)]) for j in range(n)]
    return [[cols[j][i] for j in range(n)] for i in range(n)]


def poly_fit(xs, ys, q, center=None):
    xf = [Fr(x) for x in xs]
    yf = [Fr(y) for y in ys]
    n = len(xf)
    c = sum(xf) / n if center is None else Fr(center)
    rows = [[(x - c) ** j for j in range(q + 1)] for x in xf]
    ata = [[sum(r[i] * r[j] for r in rows) for j in range(q + 1)] for i in range(q + 1)]
    aty = [sum(r[i] * y for r, y in zip(rows, yf)) for i in range(q + 1)]
    k = solve_exact(ata, aty)
    rss = sum((y - sum(kj * rj for kj, rj in zip(k, r))) ** 2 for r, y in zip(rows, yf))
    df = n - q - 1
    s2 = rss / df
    inv = inverse_exact(ata)
    se = [math.sqrt(float(s2 * inv[j][j])) for j in range(q + 1)]
    alpha = [2 * stats.t.sf(abs(float(k[j]) / se[j]), df) for j in range(q + 1)]
    return float(c), [float(v) for v in k], se, alpha


def emit(name, vals):
    print(f"constexpr double {name}[] = {{" + ", ".join(repr(float(v)) for v in vals) + "};")


# Data sets: exactly the formulas the C++ test uses to build its inputs.
line_x = [float(i) for i in range(1, 9)]
line_y = [2.5 * x - 1.0 + 0.05 * math.sin(3.0 * x) for x in line_x]
k_d = solve_exact([[Fr(len(line_x)), sum(map(Fr, line_x))],
                   [sum(map(Fr, line_x)), sum(Fr(x) ** 2 for x in line_x)]],
                  [sum(map(Fr, line_y)), sum(Fr(x) * Fr(y) for x, y in zip(line_x, line_y))])
emit("kLineDK", [float(v) for v in k_d])
emit("kLineR", [np.corrcoef(line_x, line_y)[0, 1]])

cub_x = [400.0 + 10.0 * i for i in range(12)]
cub_y = [1.0 + 0.5 * (x - 455) + 0.002 * (x - 455) ** 2 + 0.3 * math.cos(1.7 * x) for x in cub_x]
c, k, se, alpha = poly_fit(cub_x, cub_y, 3)
emit("kCubCenter", [c]); emit("kCubK", k); emit("kCubSe", se); emit("kCubAlpha", alpha)

six_x = [float(i) for i in range(1, 41)]
six_y = [100.0 + 3.0 * x - 0.01 * x ** 2 + 1e-6 * x ** 4 + 0.02 * math.sin(5.0 * x) for x in six_x]
c, k, se, alpha = poly_fit(six_x, six_y, 6)
emit("kSixCenter", [c]); emit("kSixK", k); emit("kSixSe", se); emit("kSixAlpha", alpha)

c, k, se, alpha = poly_fit(cub_x, cub_y, 2, center=450.0)
emit("kCentK", k); emit("kCentAlpha", alpha)

mlr_x1 = [0.0, 100.0, 0.0, 100.0, 50.0, 20.0]
mlr_x2 = [0.0, 0.0, 100.0, 100.0, 50.0, 70.0]
mlr_y = [10.0 + 0.1 * a - 0.03 * b + 0.01 * math.sin(i + 1.0)
         for i, (a, b) in enumerate(zip(mlr_x1, mlr_x2))]
a = [[Fr(1), Fr(p), Fr(q)] for p, q in zip(mlr_x1, mlr_x2)]
ata = [[sum(r[i] * r[j] for r in a) for j in range(3)] for i in range(3)]
aty = [sum(r[i] * Fr(y) for r, y in zip(a, mlr_y)) for i in range(3)]
emit("kMlr", [float(v) for v in solve_exact(ata, aty)])

emit("kTQuant", [stats.t.ppf(0.975, 7), stats.t.ppf(0.05, 3.5)])

# CalibrateFromData on layers 1 .. 12 of a 12-layer axis (tests/core/test_fit.cpp):
# forward points (F * i, w_i) with F = 0.1, inverse points (G * w_i, i) with G = 0.1 * 0.1
# (the scale is built by repeated multiplication, as the fit builds it).
cal_w = [400.0 + 10.0 * i + 0.05 * i * i + 0.3 * math.cos(1.7 * i) for i in range(1, 13)]
c, k, se, alpha = poly_fit([0.1 * i for i in range(1, 13)], cal_w, 3)
emit("kCalFwCenter", [c]); emit("kCalFwK", k); emit("kCalFwAlpha", alpha)
c, k, se, alpha = poly_fit([(1.0 * 0.1 * 0.1) * w for w in cal_w], [float(i) for i in range(1, 13)], 2)
emit("kCalBwCenter", [c]); emit("kCalBwK", k); emit("kCalBwAlpha", alpha)
