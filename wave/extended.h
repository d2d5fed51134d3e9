// SPDX-License-Identifier: MIT
// IEEE 754 80-bit extended reals (big-endian, explicit integer bit), as AIFF
// stores its sample rate.
#pragma once
#include <cstdint>
#include <cstdio>

// Infinity keeps its sign; a NaN, whatever its sign, is stored as +infinity
// (exponent 0x7FFF, mantissa 0).
void double_to_extended(double x, uint8_t bytes[10]);
// Exponent 0x7FFF reads as infinity whatever the mantissa.
double extended_to_double(const uint8_t bytes[10]);
double read_extended(FILE* stream);
void write_extended(FILE* stream, double x);
