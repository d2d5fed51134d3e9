#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Short-time objective intelligibility (STOI) of processed speech.

The measure of Taal, Hendriks, Heusdens and Jensen (2011): both signals are
taken to 10 kHz and cut into 256-sample Hann frames with 50 % overlap; frames
in which the clean signal is more than 40 dB below its loudest frame are
dropped from both; each remaining frame goes through a 512-point FFT and its
bins are summed into 15 one-third-octave bands with centres from 150 Hz up.
Over short-time segments of 30 frames (384 ms) the processed band envelope is
scaled to the clean one's energy, clipped at a signal-to-distortion ratio of
-15 dB, and correlated with the clean envelope. The score is the mean
correlation over all bands and segments: 1 for a faithful copy; a sound that
has nothing to do with the speech keeps a floor of about 0.4 on real speech,
since the clipping makes its scaled envelope follow the clean one's dips.

Usage:
  stoi.py [--align-ms MS] CLEAN DEGRADED [DEGRADED ...]
      prints one line per DEGRADED file: its score; with --align-ms, then
      the lag in milliseconds (positive: DEGRADED is late) that gave the best
      score within +-MS; with several files, then the file name
  stoi.py --self-test
      checks the measure on generated signals; exit status 1 on a failure

Inputs are WAVE files of any sample width; several channels are averaged.

As a module: stoi(clean, degraded, rate, degraded_rate=None) -> score, and
stoi_aligned(clean, degraded, rate, degraded_rate=None, max_lag_ms=60.0)
-> (score, lag in seconds), on 1-D float arrays.
"""

import math
import os
import sys

try:
    import numpy as np
    from scipy import signal as sps
    from scipy.io import wavfile
except ImportError:
    # numpy and scipy come from Debian's python3-numpy and python3-scipy; a
    # Python installed elsewhere that comes first on PATH lacks them, so a
    # run from the command line hands over to the system's interpreter.
    system_python = "/usr/bin/python3"
    if (__name__ == "__main__" and os.path.exists(system_python)
            and os.path.realpath(sys.executable) != os.path.realpath(system_python)
            and not os.environ.get("KORVEL_STOI_SYSTEM_PYTHON")):
        os.environ["KORVEL_STOI_SYSTEM_PYTHON"] = "1"
        os.execv(system_python, [system_python] + sys.argv)
    sys.exit("stoi: needs numpy and scipy (Debian packages python3-numpy python3-scipy)")

RATE = 10000          # Hz, the rate at which the measure works
FRAME = 256           # samples per frame
HOP = FRAME // 2      # 50 % overlap
FFT_SIZE = 512        # frames are zero-padded to this length
BANDS = 15            # one-third-octave bands
LOWEST_CENTRE = 150.0  # Hz, centre of the lowest band
SEGMENT = 30          # frames per short-time segment
BETA_DB = -15.0       # lowest signal-to-distortion ratio before clipping
RANGE_DB = 40.0       # frames this far below the loudest clean frame are dropped
TINY = np.finfo(np.float64).eps

# Periodic Hann window: at 50 % overlap the windows add up to exactly 1, so
# the overlap-add after dropping silent frames gives the kept speech back.
WINDOW = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(FRAME) / FRAME)


def resample(x, rate):
    """x (1-D) taken from rate Hz to the measure's 10 kHz."""
    x = np.asarray(x, dtype=np.float64)
    rate = int(round(rate))
    if rate == RATE:
        return x.copy()
    g = math.gcd(RATE, rate)
    return sps.resample_poly(x, RATE // g, rate // g)


def band_matrix():
    """(BANDS, FFT_SIZE/2+1) matrix of 0 and 1: which FFT bins make up each
    band. Band k has centre 150 * 2^(k/3) Hz and edges a sixth of an octave
    either side; each edge goes to the nearest bin, so the bands tile the bins
    from about 133 Hz to about 4.3 kHz without a gap or an overlap."""
    bins = FFT_SIZE // 2 + 1
    freqs = np.arange(bins) * RATE / FFT_SIZE
    matrix = np.zeros((BANDS, bins))
    for k in range(BANDS):
        centre = LOWEST_CENTRE * 2.0 ** (k / 3.0)
        low = int(np.argmin(np.abs(freqs - centre * 2.0 ** (-1.0 / 6.0))))
        high = int(np.argmin(np.abs(freqs - centre * 2.0 ** (1.0 / 6.0))))
        matrix[k, low:high] = 1.0
    return matrix


BAND_MATRIX = band_matrix()


def _frames(x):
    """Windowed frames of x, one per row; a partial frame at the end is left out."""
    count = (len(x) - FRAME) // HOP + 1
    if count <= 0:
        return np.zeros((0, FRAME))
    starts = np.arange(count) * HOP
    return x[starts[:, None] + np.arange(FRAME)[None, :]] * WINDOW


def _overlap_add(frames):
    out = np.zeros((len(frames) - 1) * HOP + FRAME if len(frames) else 0)
    for i, frame in enumerate(frames):
        out[i * HOP:i * HOP + FRAME] += frame
    return out


def _drop_silence(clean, degraded):
    """Both signals rebuilt from the frames in which the clean signal is no
    more than 40 dB below its loudest frame."""
    clean_frames, degraded_frames = _frames(clean), _frames(degraded)
    level = 20.0 * np.log10(np.linalg.norm(clean_frames, axis=1) + TINY)
    keep = level >= level.max() - RANGE_DB if len(level) else level.astype(bool)
    return _overlap_add(clean_frames[keep]), _overlap_add(degraded_frames[keep])


def _envelopes(x):
    """(BANDS, frames) one-third-octave magnitudes of x's frames."""
    spectrum = np.fft.rfft(_frames(x), n=FFT_SIZE, axis=1)
    return np.sqrt(BAND_MATRIX @ (np.abs(spectrum) ** 2).T)


def _score_10k(clean, degraded, beta_db=BETA_DB):
    """The measure on two signals already at 10 kHz (the longer one cut);
    beta_db None leaves the envelopes unclipped (for the self-test)."""
    count = min(len(clean), len(degraded))
    clean, degraded = _drop_silence(clean[:count], degraded[:count])
    x, y = _envelopes(clean), _envelopes(degraded)
    if x.shape[1] < SEGMENT:
        raise ValueError("stoi: too little speech: %d frames above the silence "
                         "threshold, %d needed (%.2f s)"
                         % (x.shape[1], SEGMENT, ((SEGMENT - 1) * HOP + FRAME) / RATE))
    # Every run of 30 consecutive frames, per band: (BANDS, segments, SEGMENT).
    xs = np.lib.stride_tricks.sliding_window_view(x, SEGMENT, axis=1)
    ys = np.lib.stride_tricks.sliding_window_view(y, SEGMENT, axis=1)
    gain = np.linalg.norm(xs, axis=2, keepdims=True) / (np.linalg.norm(ys, axis=2, keepdims=True) + TINY)
    ys = ys * gain
    if beta_db is not None:
        ys = np.minimum(ys, xs * (1.0 + 10.0 ** (-beta_db / 20.0)))
    xs = xs - xs.mean(axis=2, keepdims=True)
    ys = ys - ys.mean(axis=2, keepdims=True)
    corr = (xs * ys).sum(axis=2) / (np.linalg.norm(xs, axis=2) * np.linalg.norm(ys, axis=2) + TINY)
    return float(corr.mean())


def stoi(clean, degraded, rate, degraded_rate=None):
    """Score of degraded against clean (1-D arrays at rate Hz; degraded at
    degraded_rate if given). The two are compared from their first samples
    over the shorter length. Raises ValueError when less than 30 frames of
    the clean signal are above the silence threshold."""
    return _score_10k(resample(clean, rate), resample(degraded, degraded_rate or rate))


def _shifted(clean, degraded, lag):
    """The pair with degraded moved lag samples earlier (later when negative)."""
    if lag >= 0:
        return clean, degraded[lag:]
    return clean[-lag:], degraded


def stoi_aligned(clean, degraded, rate, degraded_rate=None, max_lag_ms=60.0):
    """(score, lag in seconds): the best score over lags of degraded within
    +-max_lag_ms, at the 10 kHz grid (0.1 ms). A positive lag means that
    degraded is late. The search tries every millisecond, then every sample
    within a millisecond of the best; the score changes slowly with the lag
    because each frame spans 25.6 ms."""
    c = resample(clean, rate)
    d = resample(degraded, degraded_rate or rate)
    limit = int(round(max_lag_ms * RATE / 1000.0))
    step = max(1, RATE // 1000)
    scores = {}

    def score_at(lag):
        if lag not in scores:
            scores[lag] = _score_10k(*_shifted(c, d, lag))
        return scores[lag]

    coarse = max(range(-limit, limit + 1, step), key=score_at)
    fine = range(max(-limit, coarse - step + 1), min(limit, coarse + step - 1) + 1)
    best = max(fine, key=score_at)
    return scores[best], best / RATE


def read_wave(path):
    """(samples as float64 in -1..1, rate) of a WAVE file; channels averaged."""
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", wavfile.WavFileWarning)
        rate, data = wavfile.read(path)
    if data.dtype == np.uint8:
        x = (data.astype(np.float64) - 128.0) / 128.0
    elif np.issubdtype(data.dtype, np.integer):
        x = data.astype(np.float64) / float(-np.iinfo(data.dtype).min)
    else:
        x = data.astype(np.float64)
    if x.ndim == 2:
        x = x.mean(axis=1)
    return x, rate


# --- Self-test ----------------------------------------------------------------

def _speech_like(rate, seconds, rng):
    """A stand-in for speech: noise through five bands whose levels rise and
    fall independently at syllable rates, with pauses between phrases."""
    n = int(rate * seconds)
    t = np.arange(n) / rate
    out = np.zeros(n)
    for low, high in ((200, 500), (500, 1000), (1000, 1800), (1800, 3000), (3000, 4500)):
        sos = sps.butter(4, (low, high), btype="bandpass", fs=rate, output="sos")
        band = sps.sosfilt(sos, rng.standard_normal(n))
        rate_hz, phase = rng.uniform(2.0, 7.0), rng.uniform(0.0, 2.0 * np.pi)
        out += band * np.maximum(0.0, np.sin(2.0 * np.pi * rate_hz * t + phase)) ** 2
    phrases = (np.sin(2.0 * np.pi * 0.4 * t) > -0.3).astype(float)
    return out * phrases / np.max(np.abs(out))


def _noisy(x, snr_db, rng):
    noise = rng.standard_normal(len(x))
    return x + noise * np.sqrt(np.mean(x ** 2) / np.mean(noise ** 2)) * 10.0 ** (-snr_db / 20.0)


def self_test():
    rate = 16000
    rng = np.random.default_rng(20110101)
    clean = _speech_like(rate, 4.0, rng)
    noise = rng.standard_normal(len(clean))
    by_snr = {snr: stoi(clean, _noisy(clean, snr, rng), rate) for snr in (10, 0, -10)}
    results = []

    def check(name, ok, detail):
        results.append(ok)
        print("%s  %-58s %s" % ("PASS" if ok else "FAIL", name, detail))

    same = stoi(clean, clean, rate)
    check("identical signals score 1", abs(same - 1.0) < 1e-9, "%.6f" % same)
    scaled = stoi(clean, 0.05 * clean, rate)
    check("a quieter copy scores 1", abs(scaled - 1.0) < 1e-9, "%.6f" % scaled)
    # Clipping lets the scaled noise follow the clean envelope's dips that lie
    # more than 15 dB below its mean, so unrelated noise keeps a floor of
    # about 0.4 on speech; without the clipping its correlation is about 0.
    unrelated = stoi(clean, noise, rate)
    unclipped = _score_10k(resample(clean, rate), resample(noise, rate), beta_db=None)
    check("independent noise: ~0 unclipped, lowest score clipped",
          abs(unclipped) < 0.05 and unclipped + 0.2 < unrelated < by_snr[-10],
          "%.4f unclipped, %.4f clipped" % (unclipped, unrelated))
    mild = by_snr[0]
    check("a copy in noise at 0 dB SNR scores in between", unrelated + 0.1 < mild < 0.99,
          "%.4f" % mild)
    check("the score falls with the noise (+10, 0, -10 dB SNR)",
          by_snr[10] > by_snr[0] > by_snr[-10] > unrelated,
          " > ".join("%.4f" % by_snr[s] for s in (10, 0, -10)))

    # One second of silence in the middle of the clean signal, noise over it
    # in the degraded one: those frames are dropped, so the score stays.
    noisy = _noisy(clean, 0, np.random.default_rng(7))
    half, gap = len(clean) // 2, rate
    padded = np.concatenate([clean[:half], np.zeros(gap), clean[half:]])
    padded_noisy = np.concatenate([noisy[:half], 0.3 * rng.standard_normal(gap), noisy[half:]])
    plain, with_gap = stoi(clean, noisy, rate), stoi(padded, padded_noisy, rate)
    check("silent clean frames are left out", abs(plain - with_gap) < 0.02,
          "%.4f vs %.4f" % (plain, with_gap))

    delay = 374  # 23.375 ms: off the search's millisecond grid
    late = np.concatenate([np.zeros(delay), _noisy(clean, 10, rng)])
    score, lag = stoi_aligned(clean, late, rate)
    unaligned = stoi(clean, late, rate)
    check("alignment finds a 23.4 ms delay", abs(lag - delay / rate) <= 0.00015 and score > unaligned,
          "lag %.1f ms, %.4f (unaligned %.4f)" % (lag * 1000.0, score, unaligned))

    centres = LOWEST_CENTRE * 2.0 ** (np.arange(BANDS) / 3.0)
    ok = (BAND_MATRIX.sum(axis=0).max() == 1.0 and BAND_MATRIX.sum(axis=1).min() >= 1.0
          and round(centres[-1]) == 3810)
    check("15 bands, none empty, no bin in two", ok, "top centre %.0f Hz" % centres[-1])

    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


# --- Command line -------------------------------------------------------------

def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    if argv and argv[0] in ("-h", "--help"):
        print(__doc__.split("Usage:\n", 1)[1].split("\n\n", 1)[0])
        return 0
    align_ms = None
    if argv and argv[0] == "--align-ms":
        if len(argv) < 2:
            sys.exit("stoi: --align-ms needs a number of milliseconds")
        try:
            align_ms = float(argv[1])
        except ValueError:
            align_ms = -1.0
        if not 0.0 <= align_ms <= 1000.0:
            sys.exit("stoi: --align-ms takes 0 to 1000 milliseconds, not %s" % argv[1])
        argv = argv[2:]
    if len(argv) < 2:
        sys.exit("usage: stoi.py [--align-ms MS] CLEAN DEGRADED [DEGRADED ...] | --self-test")
    try:
        clean, clean_rate = read_wave(argv[0])
        for path in argv[1:]:
            degraded, rate = read_wave(path)
            if align_ms is None:
                fields = ["%.4f" % stoi(clean, degraded, clean_rate, rate)]
            else:
                score, lag = stoi_aligned(clean, degraded, clean_rate, rate, align_ms)
                fields = ["%.4f" % score, "%.1f" % (lag * 1000.0)]
            if len(argv) > 2:
                fields.append(path)
            print(" ".join(fields), flush=True)
    except (OSError, ValueError) as error:
        sys.exit("stoi: %s" % error)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
