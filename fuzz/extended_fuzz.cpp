// SPDX-License-Identifier: MIT
// The 80-bit extended reals of AIFF headers, both ways. The input's first ten
// bytes are an extended real as stored; the next eight (or the first eight,
// for a short input) a double.
//
// Properties, checked against the x86 hardware's own 80-bit format where it
// gives an independent answer:
// - every double other than a NaN survives double -> extended -> double;
// - a finite nonzero double gives the same ten bytes as the hardware's exact
//   conversion to long double;
// - decoding never gives a NaN, and re-encoding a decoded value and decoding
//   it again gives the same value;
// - a normalised extended real whose value lies well inside the normal double
//   range decodes to what the hardware's rounding to double gives.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "wave/extended.h"

static_assert(LDBL_MANT_DIG == 64, "the reference needs the x86 80-bit long double");

namespace {

// The ten bytes of a long double, most significant first as AIFF stores them
// (the hardware keeps them least significant first).
void long_double_bytes(long double x, uint8_t bytes[10]) {
    uint8_t raw[sizeof(long double)] = {};
    std::memcpy(raw, &x, sizeof x);
    for (int i = 0; i < 10; ++i) bytes[i] = raw[9 - i];
}

long double long_double_of(const uint8_t bytes[10]) {
    uint8_t raw[sizeof(long double)] = {};
    for (int i = 0; i < 10; ++i) raw[9 - i] = bytes[i];
    long double x;
    std::memcpy(&x, raw, sizeof x);
    return x;
}

void check_double(double x) {
    if (std::isnan(x)) return;
    uint8_t bytes[10];
    double_to_extended(x, bytes);
    FUZZ_CHECK(extended_to_double(bytes) == x);
    if (x != 0 && std::isfinite(x)) {
        uint8_t reference[10];
        long_double_bytes(static_cast<long double>(x), reference);
        FUZZ_CHECK(std::memcmp(bytes, reference, 10) == 0);
    }
}

void check_extended(const uint8_t bytes[10]) {
    double x = extended_to_double(bytes);
    FUZZ_CHECK(!std::isnan(x));
    uint8_t again[10];
    double_to_extended(x, again);
    FUZZ_CHECK(extended_to_double(again) == x);

    // Exponents from 16383 - 959 up keep both halves of the mantissa exact as
    // doubles, so the sum is rounded once, as the hardware rounds.
    int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    bool normalised = (bytes[2] & 0x80) != 0;
    if (normalised && exponent >= 16383 - 959 && exponent < 0x7FFF)
        FUZZ_CHECK(x == static_cast<double>(long_double_of(bytes)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t bytes[10] = {};
    std::memcpy(bytes, data, size < 10 ? size : 10);
    check_extended(bytes);

    double x = 0;
    size_t from = size >= 18 ? 10 : 0;
    std::memcpy(&x, data + from, size - from < 8 ? size - from : 8);
    check_double(x);
    return 0;
}
