#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The unvoiced detector's measure, for bench/run-unvoiced.

Usage: unvoiced_measure.py MODULATOR OUTPUT...
  For the modulator and each output, prints one line: the median normalised
  autocorrelation at the carrier's period (110 Hz) of the sound above 2 kHz
  in the modulator's fricative frames, the same in its voiced frames, and
  (outputs only) the STOI of the output against the modulator; then the file.

The frames (40 ms, hop 20 ms) are labelled from the modulator alone, by a
rule apart from the detector's: loud frames (within 40 dB of the loudest)
whose energy lies for 80 % or more above 4 kHz are fricatives; frames within
30 dB of the loudest whose energy lies for 80 % or more below 1 kHz are
voiced. The autocorrelation of a frame x at lag L is
sum x[t] x[t+L] / sqrt(sum x[t]^2 * sum x[t+L]^2) over the frame, after a
4th-order Butterworth high-pass at 2 kHz (run forwards only).
"""

import os
import sys

import numpy as np
from scipy import signal as sps
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stoi as stoi_module  # noqa: E402

CARRIER_HZ = 110.0


def read(path):
    rate, data = wavfile.read(path)
    data = data.astype(np.float64)
    if data.ndim > 1:
        data = data.mean(axis=1)
    return rate, data / 32768.0


def frames(n, rate):
    size, hop = int(0.04 * rate), int(0.02 * rate)
    return [(s, s + size) for s in range(0, n - size - int(rate / CARRIER_HZ) - 1, hop)]


def labels(mod, rate):
    spectrum_cut = []
    for a, b in frames(len(mod), rate):
        x = mod[a:b] * np.hanning(b - a)
        p = np.abs(np.fft.rfft(x)) ** 2
        f = np.fft.rfftfreq(b - a, 1.0 / rate)
        total = p.sum() + 1e-30
        spectrum_cut.append((total, p[f >= 4000].sum() / total, p[f < 1000].sum() / total))
    loudest = max(t for t, _, _ in spectrum_cut)
    fric, voiced = [], []
    for (a, b), (total, high, low) in zip(frames(len(mod), rate), spectrum_cut):
        if total > loudest * 1e-4 and high >= 0.8:
            fric.append((a, b))
        if total > loudest * 1e-3 and low >= 0.8:
            voiced.append((a, b))
    return fric, voiced


def autocorrelation(x, rate, spans):
    sos = sps.butter(4, 2000.0, btype="highpass", fs=rate, output="sos")
    h = sps.sosfilt(sos, x)
    lag = int(round(rate / CARRIER_HZ))
    values = []
    for a, b in spans:
        u, v = h[a:b], h[a + lag:b + lag]
        d = np.sqrt(np.dot(u, u) * np.dot(v, v))
        if d > 0:
            values.append(np.dot(u, v) / d)
    return float(np.median(values)) if values else float("nan")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    rate, mod = read(sys.argv[1])
    fric, voiced = labels(mod, rate)
    print("frames: %d fricative, %d voiced" % (len(fric), len(voiced)))
    print("%.3f %.3f - %s" % (autocorrelation(mod, rate, fric), autocorrelation(mod, rate, voiced), sys.argv[1]))
    for path in sys.argv[2:]:
        out_rate, out = read(path)
        n = min(len(out), len(mod))
        score = stoi_module.stoi(mod[:n], out[:n], rate, out_rate)
        print("%.3f %.3f %.3f %s" % (autocorrelation(out, rate, fric), autocorrelation(out, rate, voiced), score,
                                     path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
