#!/usr/bin/env python3
"""Reference samples for m110_tx_test.cpp's golden check.

Computes, from MIL-STD-188-110A's preamble tables written out here on their
own, the first transmit samples of a fresh modem in 600S with the carrier at
1800 Hz and the rate at 9600: eight zero symbols (the modulator flush), then
the first preamble segment, each 8-PSK chip shaped by the pulse below (four
samples per symbol) and mixed onto the carrier. The carrier phase is
accumulated in single precision as the modem does; everything else is double.
Prints C++ table rows {sample index, value}.
"""
import math
import struct

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

# D0..D7 as 8-chip patterns: chip i of Dd is 4 * parity(d & gray-ish walsh row).
D = [[0,0,0,0,0,0,0,0],[0,4,0,4,0,4,0,4],[0,0,4,4,0,0,4,4],[0,4,4,0,0,4,4,0],
     [0,0,0,0,4,4,4,4],[0,4,0,4,4,0,4,0],[0,0,4,4,4,4,0,0],[0,4,4,0,4,0,0,4]]
# Independent check of the table: Walsh functions of order 8 in natural order.
for d in range(8):
    assert D[d] == [4 * (bin(d & i).count('1') % 2) for i in range(8)]
SCR = [7,4,3,0,5,1,5,0,2,2,1,1,5,7,4,3,5,0,2,6,2,1,6,2,0,0,5,0,5,2,6,6]
SYNC = [0,1,3,0,1,3,1,2,0]
D1, D2 = 6, 6           # 600 bps short
COUNT = 2               # first of three segments

def chips(d):
    return [(D[d][i % 8] + SCR[i]) % 8 for i in range(32)]

symbols = [None] * 8    # flush: zero values
for d in SYNC + [D1, D2] + [4 + (COUNT // 16) % 4, 4 + (COUNT // 4) % 4, 4 + COUNT % 4] + [0]:
    symbols += chips(d)

def pulse(n):
    # Root-raised cosine, roll-off 0.25, four samples per symbol, sample n
    # at (n - 16) / 4 symbols from the peak, 32 samples, scaled by 1.33 / 1.7514.
    if n < 0 or n >= 32:
        return 0.0
    b = 0.25
    t = (n - 16) / 4
    if t == 0:
        v = 1 - b + 4 * b / math.pi
    elif abs(4 * b * t) == 1:
        v = b / math.sqrt(2) * ((1 + 2 / math.pi) * math.sin(math.pi / (4 * b)) + (1 - 2 / math.pi) * math.cos(math.pi / (4 * b)))
    else:
        v = (math.sin(math.pi * t * (1 - b)) + 4 * b * t * math.cos(math.pi * t * (1 + b))) / (math.pi * t * (1 - (4 * b * t) ** 2))
    return f32(1.33 / 1.7514 * v)

def point(k):
    if k is None:
        return (0.0, 0.0)
    return (f32(round(math.cos(k * math.pi / 4), 3)), f32(round(math.sin(k * math.pi / 4), 3)))

step = f32(2 * math.pi * 1800 / 9600)
two_pi = f32(2 * math.pi)
phase = 0.0
out = []
for m in range(len(symbols)):
    for j in range(4):
        i_sum = q_sum = 0.0
        for age in range(8):
            if m - age < 0:
                continue
            re, im = point(symbols[m - age])
            i_sum += re * pulse(4 * age + j)
            q_sum += im * pulse(4 * age + j)
        out.append(math.cos(phase) * i_sum - math.sin(phase) * q_sum)
        phase = f32(phase + step)
        if phase >= two_pi:
            phase = f32(phase - two_pi)

for start in (32, 96, 1184, 1940):
    for n in range(start, start + 8):
        print('    {%d, %.8ff},' % (n, out[n]))
