// SPDX-License-Identifier: MIT
// Conversions between doubles and the 80-bit extended reals of AIFF headers:
// sign bit, 15-bit exponent biased by 16383, 64-bit mantissa with an explicit
// integer bit, all most significant byte first.
#include "wave/extended.h"

#include <cmath>
#include <limits>

namespace {

constexpr int EXTENDED_BIAS = 16383;
constexpr uint32_t EXTENDED_INFINITE_EXPONENT = 0x7FFF;

void put_be32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t get_be32(const uint8_t* bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

void double_to_extended(double x, uint8_t bytes[10]) {
    uint32_t sign = 0;
    // A negative zero and a NaN are not below zero and keep the sign clear.
    if (x < 0) {
        sign = 0x8000;
        x = -x;
    }

    uint32_t exponent = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    if (x != 0) {
        int e = 0;
        double f = std::frexp(x, &e);
        if (e > 16384 || !(f < 1)) {
            // Infinity, and a NaN too, which the format cannot carry.
            exponent = sign | EXTENDED_INFINITE_EXPONENT;
        } else {
            e += EXTENDED_BIAS - 1;
            if (e < 0) {
                // Too small for a normal extended value: shift into the mantissa.
                f = std::ldexp(f, e);
                e = 0;
            }
            exponent = static_cast<uint32_t>(e) | sign;
            f = std::ldexp(f, 32);
            double whole = std::floor(f);
            high = static_cast<uint32_t>(whole);
            f = std::ldexp(f - whole, 32);
            low = static_cast<uint32_t>(std::floor(f));
        }
    }

    bytes[0] = static_cast<uint8_t>(exponent >> 8);
    bytes[1] = static_cast<uint8_t>(exponent & 0xFF);
    put_be32(bytes + 2, high);
    put_be32(bytes + 6, low);
}

double extended_to_double(const uint8_t bytes[10]) {
    int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t high = get_be32(bytes + 2);
    uint32_t low = get_be32(bytes + 6);

    double result;
    if (exponent == 0 && high == 0 && low == 0) {
        result = 0;
    } else if (exponent == static_cast<int>(EXTENDED_INFINITE_EXPONENT)) {
        // Whatever the mantissa says: NaNs read as infinity.
        result = std::numeric_limits<double>::infinity();
    } else {
        result = std::ldexp(static_cast<double>(high), exponent - EXTENDED_BIAS - 31) +
                 std::ldexp(static_cast<double>(low), exponent - EXTENDED_BIAS - 63);
    }
    return (bytes[0] & 0x80) ? -result : result;
}

double read_extended(FILE* stream) {
    uint8_t bytes[10];
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(std::getc(stream));
    return extended_to_double(bytes);
}

void write_extended(FILE* stream, double x) {
    uint8_t bytes[10];
    double_to_extended(x, bytes);
    for (uint8_t byte : bytes) std::putc(byte, stream);
}
