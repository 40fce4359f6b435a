#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/.

Each seed is named after what it probes. Re-running it rewrites the same
files; reproducers kept from fuzzing runs (repro-*) and the inputs found by
fuzzing (found-*) are left alone.

fuzz_number_input: first byte picks the separator ('0' ".", '1' ",",
'2' U+066B, '3' none, which the reader takes as "."), the rest is the text.
fuzz_formats: a double's 8 bytes (little-endian), then a separator byte
(0 ".", 1 ",", 2 U+066B).
fuzz_design: six choice bytes, five doubles, the capacitor series byte, then
the op-amp's byte of given values and its three doubles (see design() below).
fuzz_op_amp_stage: a stage's six parts as doubles, the op-amp's byte of given
values and its three doubles, a byte for the frequency of the response.
fuzz_cascade: a byte for the number of stages, four stages of six doubles,
the op-amp, the reference frequency as a double, two bytes for the corner's
window. fuzz_stage_noise: a stage, the op-amp, the noise byte and its
doubles, a byte for the frequency (255 for DC).

Inputs a fuzzing run found that add coverage beyond these (found-*) are
kept as they were found, named after what they show; see README.md.
"""
import math
import os
import struct
import sys

sys.set_int_max_str_digits(100000)
here = os.path.dirname(os.path.abspath(__file__))
ARABIC = "\u066b".encode()

number_input = {
    # the 500 limit of the exponent digits
    "exp-499": b"01E499",
    "exp-500": b"01E500",
    "exp-4999": b"01E4999",
    "exp-5000": b"01E5000",
    "exp-minus-500": b"01E-500",
    "exp-minus-5000": b"01E-5000",
    "exp-leading-zeros": b"01E0000000000000499",
    "exp-leading-zeros-5000": b"01E000005000",
    "exp-no-digits": b"01E",
    "exp-sign-no-digits": b"02.5E-",
    "exp-alone": b"0E5",
    # the mantissa's least forms
    "separator-alone": b"0.",
    "minus-separator": b"0-.",
    "separator-exp": b"0.E5",
    "trailing-separator": b"05.",
    "leading-separator": b"0.5",
    "empty": b"0",
    "blank-alone": b"0 ",
    "sign-alone": b"0+",
    "sign-blank": b"0- ",
    "minus-zero": b"0-0",
    # blanks and other white space
    "blanks-around": b"0   12.5   ",
    "inner-blank": b"01 2",
    "blank-after-sign": b"0- 1",
    "blank-before-exp": b"01 E5",
    "tab": b"0\t1",
    "newline": b"01\n",
    "nul-inside": b"01\x002",
    "nul-after": b"01\x00",
    "nbsp": b"0\xc2\xa01",
    # separators of one and two bytes, and the wrong one
    "comma": b"112,5",
    "comma-as-dot": b"112.5",
    "second-separator": b"11,5,5",
    "arabic-separator": b"212" + ARABIC + b"5",
    "arabic-separator-alone": b"2" + ARABIC,
    "arabic-half-separator": b"212\xd9",
    "arabic-separator-twice": b"21" + ARABIC + b"5" + ARABIC,
    "arabic-dot": b"212.5",
    "default-separator": b"312.5",
    "default-comma": b"312,5",
    # not numbers
    "double-sign": b"0+-1",
    "hex": b"00x10",
    "inf": b"0inf",
    "nan": b"0nan",
    "thousands": b"01,000.5",
    "arabic-indic-digit": b"0" + "\u0661".encode(),
    "fullwidth-digit": b"0" + "\uff11".encode(),
    "latin1-byte": b"01\xe9",
    "high-bytes": b"0\xff\xfe\x80",
    "d-exponent": b"01d5",
    # around the double range
    "1e309": b"01E309",
    "dbl-max": b"01.7976931348623157e308",
    "dbl-max-text-15": b"01.79769313486232E308",
    "dbl-overflow-edge-below": b"01.797693134862315807e308",
    "dbl-overflow-edge": b"01.7976931348623158079372897140530341507993e308",
    "dbl-overflow-tie": b"0" + str(2**1024 - 2**970).encode(),
    "dbl-overflow-tie-below": b"0" + str(2**1024 - 2**970 - 1).encode(),
    "dbl-min": b"02.2250738585072014e-308",
    "denorm-min": b"05e-324",
    "below-denorm-min": b"02.4703282292062327e-324",
    "half-denorm-min-above": b"02.4703282292062328e-324",
    "1e-400": b"01e-400",
    "minus-1e-400": b"0-1e-400",
    "double-tie": b"01.00000000000000011102230246251565404236316680908203125",
    "double-tie-above": b"01.000000000000000111022302462515654042363166809082031250001",
    # around the extended range
    "1.2e4932": b"01.2E4932",
    "1.1e4932": b"01.1E4932",
    "ldbl-max": b"01.18973149535723176502E4932",
    "ldbl-max-above": b"01.18973149535723176509E4932",
    "1e4933": b"01E4933",
    "0.001e4936": b"00.001E4936",
    "ldbl-min": b"03.36210314311209350626e-4932",
    "below-ldbl-min": b"03.3621031431120935062e-4932",
    "ldbl-denormal": b"01e-4940",
    "minus-ldbl-denormal": b"0-1e-4940",
    "ldbl-denormal-top": b"03.362103143112093e-4932",
    "ldbl-denorm-min": b"03.6451995318824746025e-4951",
    "below-ldbl-denorm-min": b"01.8e-4951",
    # 2^-16382 - 1.5 * 2^-16447: nearer the smallest normal than half a
    # denormal step, yet its 64-bit rounding lies below it: read as zero
    "ldbl-min-band-below": b"03.3621031431120935061259828348761598050033e-4932",
    # 2^-16382 - 0.5 * 2^-16447: rounds to the smallest normal itself
    "ldbl-min-band-above": b"03.3621031431120935062171128231732216700665e-4932",
    # the smallest denormal, 2^-16445 = 5^16445 * 10^-16445, in all its digits
    "ldbl-denorm-min-exact": b"0" + (lambda d: d[:1] + "." + d[1:] + "e" +
                                     str(len(d) - 1 - 16445))(str(5**16445)).encode(),
    "1e-5000": b"01e-5000",
    "extended-tie": b"01.0000000000000000000542101086242752217003726400434970855712890625",
    # long digit runs
    "long-integer": b"0" + b"1" * 400,
    "long-zeros-then-digit": b"00." + b"0" * 3000 + b"1E3000",
    "long-fraction": b"00." + b"3" * 1000,
    "many-blanks": b"0" + b" " * 2000 + b"7" + b" " * 2000,
    "5001-digits": b"0" + b"9" * 5001,
    "5001-digits-tail": b"0" + b"1" + b"0" * 4999 + b"1" + b"E-4990",
    "exp-long-zeros": b"01E" + b"0" * 3000 + b"7",
}

def midpoint_above_tiny():
    # The midpoint between 2^-7200 (even mantissa) and its successor has
    # thousands of significant digits; a text just above it must round up.
    k = 7264
    n = (2**64 + 1) * 5**k
    s = str(n)
    return b"0" + b"0." + s.encode() + b"1E" + str(len(s) - k).encode()

formats = {
    "zero": 0.0,
    "minus-zero": -0.0,
    "denorm-min": 5e-324,
    "minus-denorm-min": -5e-324,
    "largest-denormal": 2.2250738585072009e-308,
    "dbl-min": 2.2250738585072014e-308,
    "dbl-max": sys.float_info.max,
    "minus-dbl-max": -sys.float_info.max,
    "below-dbl-max": math.nextafter(sys.float_info.max, 0),
    "text-overflow-edge": 1.797693134862315e308,
    "below-text-overflow-edge": math.nextafter(1.797693134862315e308, 0),
    "1e14": 1e14,
    "below-1e14": math.nextafter(1e14, 0),
    "above-1e14": math.nextafter(1e14, math.inf),
    "1e15": 1e15,
    "below-1e15": math.nextafter(1e15, 0),
    "1.5e15": 1.5e15,
    "1e18": 1e18,
    "below-1e18": math.nextafter(1e18, 0),
    "above-1e18": math.nextafter(1e18, math.inf),
    "0.0005": 0.0005,
    "below-0.0005": math.nextafter(0.0005, 0),
    "above-0.0005": math.nextafter(0.0005, 1),
    "0.0015": 0.0015,
    "1813.3895": 1813.3895,
    "0.9995": 0.9995,
    "4.35": 4.35,
    "0.0001": 0.0001,
    "below-0.0001": math.nextafter(0.0001, 0),
    "0.00001": 0.00001,
    "999999999999999.9": 999999999999999.9,
    "9.999999999999995": 9.999999999999995,
    "2^-27-tie": 2.0**-27,
    # exact halves at the 18th digit, where the result format shows them
    "1e14+0.0625-tie-even": 1e14 + 0.0625,
    "1e14+0.1875-tie-odd": 1e14 + 0.1875,
    # an exact half at the 16th digit: the general format rounds it up
    "16th-digit-half": 1234567890123.125,
    "2^-44": 2.0**-44,
    "0.1": 0.1,
    "2.2": 2.2,
    "10": 10.0,
    "123456789012345678": 123456789012345678.0,
    "99999999999999.99": 99999999999999.99,
    "1e22": 1e22,
    "1e300": 1e300,
    "minus-0.5": -0.5,
    "minus-1e-5": -1e-5,
}

def write(target, name, data):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)

for name, data in number_input.items():
    write("fuzz_number_input", name, data)
write("fuzz_number_input", "5000-digit-cut-midpoint", midpoint_above_tiny())

for name, value in formats.items():
    bits = struct.pack("<d", value)
    write("fuzz_formats", name, bits)
    if value > 0 or name in ("minus-zero", "minus-0.5"):
        write("fuzz_formats", name + "-comma", bits + b"\x01")
        write("fuzz_formats", name + "-arabic", bits + b"\x02")

# fuzz_design: type+1, order+1, series, resistor and capacitor tolerance
# positions, separator, then Freq, Cap[0..2] and a probe frequency as
# doubles. Tolerance positions 0..4 / 0..3 are the offered ones; the next
# five are 0, 0.999, 1, -0.01 and NaN. A last byte, when given, is the
# capacitor series: E3, E6, E12, E24, then Exact and E192 (absent: E3).
# Then, when given, the op-amp's noise: a byte with bit 0 for the voltage
# noise and bit 1 for the current noise, each value after it as a double.
def design(type_, order, series=4, rtol=2, ctol=2, sep=0,
           freq=10.0, caps=(1.0, 1.0, 1.0), probe=10.0, cseries=None, opamp=None,
           en=None, in_=None):
    """opamp: (GBW MHz, open-loop gain dB, output resistance ohm), None for a
    value not given; the whole None for the ideal op-amp. en, in_: the
    op-amp's voltage and current noise, None for none."""
    head = bytes([type_ + 1, order + 1, series, rtol, ctol, sep])
    noisy = en is not None or in_ is not None
    if (opamp is not None or noisy) and cseries is None:
        cseries = 1
    tail = b"" if cseries is None else bytes([cseries])
    if opamp is not None or noisy:
        op = opamp if opamp is not None else (None, None, None)
        given = sum(1 << i for i, v in enumerate(op) if v is not None)
        tail += bytes([given]) + struct.pack("<3d", *(0.0 if v is None else v for v in op))
    if noisy:
        tail += bytes([(en is not None) | (in_ is not None) << 1])
        tail += b"".join(struct.pack("<d", v) for v in (en, in_) if v is not None)
    return head + struct.pack("<5d", freq, *caps, probe) + tail

designs = {"start-values": design(0, 0)}
for t in range(6):
    for o in range(4):
        designs[f"type{t}-order{o}"] = design(t, o)
for s, name in enumerate(["exact", "e12", "e24", "e48", "e96", "e192"]):
    designs[f"cheb3-6pole-{name}"] = design(5, 3, series=s)
for r in range(9):
    for c in range(9):
        if r >= 5 or c >= 4 or (r, c) in ((0, 0), (4, 3)):
            designs[f"cheb3-6pole-tolerances-{r}-{c}"] = design(5, 3, rtol=r, ctol=c)
hostile = {
    "1e-300": 1e-300, "1e300": 1e300, "minus-10": -10.0, "zero": 0.0,
    "minus-zero": -0.0, "denormal": 5e-324, "largest": 1.7976931348623157e308,
    "inf": math.inf, "nan": math.nan,
}
for name, v in hostile.items():
    designs[f"freq-{name}"] = design(5, 3, freq=v)
    designs[f"cap2-{name}"] = design(1, 3, caps=(1.0, v, 1.0))
    designs[f"probe-{name}"] = design(2, 2, probe=v)
designs["tiny-freq-tiny-caps"] = design(4, 3, freq=1e-300, caps=(1e-300, 1e-300, 1e-300))
designs["huge-freq-huge-caps"] = design(4, 3, freq=1e300, caps=(1e300, 1e300, 1e300))
designs["huge-freq-tiny-caps"] = design(3, 3, freq=1e300, caps=(1e-300, 1e-300, 1e-300))
designs["zero-cap-in-missing-stage"] = design(0, 2, caps=(1.0, 1.0, 0.0))
designs["type-below-list"] = design(-1, 3)
designs["type-past-list"] = design(6, 3)
designs["order-below-list"] = design(2, -1)
designs["order-past-list"] = design(2, 4)
designs["comma"] = design(5, 3, sep=1)
designs["arabic"] = design(5, 3, sep=2)
designs["noise-voltage-and-current"] = design(5, 3, en=10.0, in_=1.0)
designs["noise-zero"] = design(1, 3, en=0.0, in_=0.0)
designs["noise-current-alone-10nF"] = design(5, 3, caps=(10.0, 10.0, 10.0), in_=1.0)
for name, v in hostile.items():
    designs[f"noise-voltage-{name}"] = design(2, 2, en=v)
    designs[f"noise-current-{name}"] = design(2, 2, in_=v)
designs["resistors-below-1k"] = design(1, 1, freq=100.0, caps=(10.0, 10.0, 10.0))
designs["resistors-above-1M"] = design(1, 1, freq=0.001, caps=(1.0, 1.0, 1.0))
for c, name in enumerate(["e3", "e6", "e12", "e24", "exact", "e192"]):
    designs[f"cheb3-6pole-caps-{name}"] = design(5, 3, cseries=c)
# No capacitor keeps every resistor in range: below 1 Hz, above 1 MHz.
designs["caps-e6-at-0.1-hz"] = design(5, 3, freq=0.0001, cseries=1)
designs["caps-e12-at-10-mhz"] = design(5, 3, freq=10000.0, cseries=2)
designs["caps-e6-tiny-freq"] = design(1, 3, freq=1e-300, cseries=1)
designs["caps-e6-comma"] = design(0, 3, sep=1, cseries=1)
# Builds at 99.9 % that come within rounding of oscillating, at a corner so
# low that their delays in µs leave the double range.
designs["tiny-freq-builds-near-oscillating"] = design(5, 3, rtol=6, ctol=5, freq=1e-304)
# First-order filters, whose details work out the RC section's resistor:
# one next to the double range's top, whose corner with a standard value
# must not overflow on the way, and a corner that is no number.
designs["first-order-resistor-near-double-max"] = design(1, 0, caps=(1e-306, 1.0, 1.0), freq=1.0)
designs["first-order-nan-freq"] = design(1, 0, freq=math.nan)
# A real op-amp: the bench case, slow ones, one that makes a stage
# oscillate, each value alone, and values the model does not take.
designs["opamp-bench-butterworth-2pole-exact"] = design(1, 1, series=0, opamp=(10.0, 100.0, 50.0))
designs["opamp-cheb3-6pole-3mhz"] = design(5, 3, opamp=(3.0, 100.0, 50.0))
designs["opamp-cheb3-6pole-too-slow"] = design(5, 3, opamp=(0.1, 100.0, 50.0))
designs["opamp-cheb3-6pole-oscillates"] = design(5, 3, freq=100.0, caps=(10.0, 10.0, 10.0),
                                                 opamp=(10.0, 100.0, 300.0))
designs["opamp-gbw-alone"] = design(0, 3, opamp=(1.0, None, None))
designs["opamp-gain-alone"] = design(2, 2, opamp=(None, 40.0, None))
designs["opamp-ro-alone"] = design(3, 3, opamp=(None, None, 1000.0))
designs["opamp-tolerances-wide"] = design(5, 3, rtol=4, ctol=3, opamp=(3.0, 100.0, 50.0))
for name, v in {"nan": math.nan, "minus-1": -1.0, "zero": 0.0, "1e300": 1e300,
                "denormal": 5e-324, "inf": math.inf}.items():
    designs[f"opamp-hostile-{name}"] = design(1, 3, opamp=(v, v, v))
# An op-amp so slow that the noise at the output is some 4E-159 µV, whose
# square is a denormal: the stages must still add up to the total.
designs["opamp-1e-163-mhz-noise-below-1e-154-uv"] = design(0, 1, opamp=(1.3e-163, 6.4e-313, 0.0))
for name, data in designs.items():
    write("fuzz_design", name, data)

# fuzz_axis_ticks: the limits lo and hi, then (optionally) a major and a
# minor step, each a little-endian double. The ranges the plots meet, and
# the ones that once made an axis lay out ticks without end.
DMAX = sys.float_info.max
TINIEST = 5e-324
axis_ticks = {
    "step-0-to-1.1": (0.0, 1.1, 0.2, 0.05),
    "magnitude-400-db": (-390.0, 7.0, 40.0, 10.0),
    "step-climbing-to-5e15": (0.0, 4.941067594054046e15, 0.2, 0.05),
    "phase-1e300-degrees": (-1e300, 0.0, 180.0, 90.0),
    "degenerate-zero": (0.0, 0.0),
    "degenerate-1e20": (1e20, 1e20, 1.0, 0.5),
    "degenerate-largest": (DMAX, DMAX),
    "whole-double-range": (-DMAX, DMAX, 1.0, 1.0),
    "tiny": (1e-300, 2e-300),
    "subnormal-spaced": (0.0, 10 * TINIEST, TINIEST, TINIEST),
    "reversed": (10.0, -10.0, 5.0, 1.0),
    "narrow-at-1e15": (1e15, 1e15 + 0.5, 0.1, 0.01),
    "infinite": (-math.inf, math.inf),
    "nan": (math.nan, 1.0, math.nan, math.nan),
    "frequency-axis-khz": (0.1, 1000.0),
    "subnormal-under-a-huge-step": (8.060792e-317, -6.243497100631985e+144,
                                    5.180654e-318, 1.983549745420381e-300),
}
for name, values in axis_ticks.items():
    write("fuzz_axis_ticks", name, b"".join(struct.pack("<d", v) for v in values))

# The parts-level targets. A stage as the program builds it: equal
# capacitors C (nF), Rf = Rg, gain 2; for f0 (kHz) and Q, R1/R2 = Q² and
# √(R1·R2)·C = 1/ω0.
def stage(f0=10.0, q=1 / math.sqrt(2), c=1.0, rfb=10.0):
    root = 1e3 / (2 * math.pi * f0 * c)  # √(R1·R2) in kΩ
    return (root * q, root / q, c, c, rfb, rfb)

def opamp_bytes(opamp):
    op = opamp if opamp is not None else (None, None, None)
    given = sum(1 << i for i, v in enumerate(op) if v is not None)
    return bytes([given]) + struct.pack("<3d", *(0.0 if v is None else v for v in op))

def parts_bytes(parts):
    return struct.pack("<6d", *parts)

IDEAL = None
BENCH = (10.0, 100.0, 50.0)
butterworth = stage()
cheb3_high_q = stage(f0=9.5, q=8.82)
opamp_stage = {
    "butterworth-ideal-at-f0": (butterworth, IDEAL, 128),
    "butterworth-bench-at-f0": (butterworth, BENCH, 128),
    "butterworth-bench-ten-f0": (butterworth, BENCH, 160),
    "cheb3-high-q-bench": (cheb3_high_q, BENCH, 128),
    "cheb3-high-q-1-mhz-300-ohm-oscillates": (cheb3_high_q, (1.0, 100.0, 300.0), 128),
    "cheb3-high-q-too-slow": (cheb3_high_q, (0.1, 100.0, 50.0), 128),
    "gain-alone-60-db": (butterworth, (None, 60.0, None), 100),
    "ro-alone-1-kohm": (butterworth, (None, None, 1000.0), 200),
    "gbw-alone-3-mhz": (butterworth, (3.0, None, None), 128),
    "gain-1-follower-like": ((11.25, 22.5, 1.0, 1.0, 1e-6, 1e6), BENCH, 128),
    "parts-1e-160-underflow": (stage(f0=1e163), IDEAL, 128),
    "zero-capacitor": ((11.25, 22.5, 0.0, 1.0, 10.0, 10.0), BENCH, 128),
    "nan-resistor": ((math.nan, 22.5, 1.0, 1.0, 10.0, 10.0), BENCH, 128),
    "opamp-1e-163-mhz": (butterworth, (1.3e-163, 6.4e-313, 0.0), 128),
    "opamp-denormal-ro": (butterworth, (3.0, 100.0, 6.9e-314), 128),
}
for name, (parts, op, probe) in opamp_stage.items():
    write("fuzz_op_amp_stage", name, parts_bytes(parts) + opamp_bytes(op) + bytes([probe]))

# Chebyshev 3 dB and Butterworth cascades at 10 kHz, their stages' f0 and Q
# near the table's.
cheb3_6 = [stage(f0=3.0, q=0.68), stage(f0=6.9, q=1.81), stage(f0=9.5, q=8.82)]
butterworth_4 = [stage(q=0.541), stage(q=1.307)]

def cascade(stages, op, ref=10.0, low=118, high=20, count=None):
    padded = list(stages) + [stage()] * (4 - len(stages))
    n = len(stages) if count is None else count
    return (bytes([n]) + b"".join(parts_bytes(p) for p in padded) + opamp_bytes(op) +
            struct.pack("<d", ref) + bytes([low, high]))

cascades = {
    "cheb3-6pole-ideal": cascade(cheb3_6, IDEAL),
    "cheb3-6pole-bench": cascade(cheb3_6, BENCH),
    "cheb3-6pole-3-mhz": cascade(cheb3_6, (3.0, 100.0, 50.0)),
    "cheb3-6pole-ro-alone-1-kohm": cascade(cheb3_6, (None, None, 1000.0)),
    "cheb3-6pole-too-slow": cascade(cheb3_6, (0.1, 100.0, 50.0)),
    "butterworth-4pole-bench": cascade(butterworth_4, BENCH),
    "butterworth-4pole-window-below-corner": cascade(butterworth_4, BENCH, low=64, high=16),
    "butterworth-4pole-window-above-corner": cascade(butterworth_4, BENCH, low=160, high=32),
    "butterworth-2pole-gain-alone": cascade([butterworth], (None, 40.0, None)),
    "butterworth-2pole-denormal-ro": cascade([butterworth], (3.0, 100.0, 6.9e-314)),
    "no-stages": cascade([], BENCH, count=0),
    "four-stages": cascade(cheb3_6 + [butterworth], BENCH, count=4),
    "reference-zero": cascade(cheb3_6, BENCH, ref=0.0),
    "reference-nan": cascade(cheb3_6, BENCH, ref=math.nan),
    # A fuzz run's three stages whose last peak rises a thousandth of a dB
    # above half the power between two of the corner search's samples; the
    # window holds the crossing above it, not the one far below.
    "three-stages-narrow-peak-above-half-power": cascade(
        [(36.08, 78.03, 1.0, 1.0, 10.0, 10.0), (41.75, 12.74, 1.0, 1.061, 10.0, 10.187),
         (147.75, 1.899, 1.0, 1.0, 10.0, 10.0)], (8.0, 100.0, None), low=126, high=2),
}
for name, data in cascades.items():
    write("fuzz_cascade", name, data)

def stage_noise(parts, op, en=None, in_=None, probe=128):
    noise = bytes([(en is not None) | (in_ is not None) << 1])
    noise += b"".join(struct.pack("<d", v) for v in (en, in_) if v is not None)
    return parts_bytes(parts) + opamp_bytes(op) + noise + bytes([probe])

noises = {
    "butterworth-resistors-alone-at-dc": stage_noise(butterworth, IDEAL, probe=255),
    "butterworth-resistors-alone-at-f0": stage_noise(butterworth, IDEAL),
    "butterworth-ideal-noisy-at-dc": stage_noise(butterworth, IDEAL, en=10.0, in_=1.0, probe=255),
    "butterworth-bench-noisy-at-f0": stage_noise(butterworth, BENCH, en=10.0, in_=1.0),
    "cheb3-high-q-bench-noisy-at-f0": stage_noise(cheb3_high_q, BENCH, en=4.0, in_=0.5),
    "cheb3-high-q-bench-noisy-ten-f0": stage_noise(cheb3_high_q, BENCH, en=4.0, in_=0.5,
                                                   probe=160),
    "current-alone-10-nf": stage_noise(stage(c=10.0), BENCH, in_=1.0),
    "noise-zero": stage_noise(butterworth, BENCH, en=0.0, in_=0.0),
    "noise-nan": stage_noise(butterworth, BENCH, en=math.nan),
    "noise-negative": stage_noise(butterworth, BENCH, in_=-1.0),
    "noise-square-overflows": stage_noise(butterworth, BENCH, en=1e200),
    "nan-resistor": stage_noise((math.nan, 22.5, 1.0, 1.0, 10.0, 10.0), BENCH, en=10.0),
}
for name, data in noises.items():
    write("fuzz_stage_noise", name, data)
