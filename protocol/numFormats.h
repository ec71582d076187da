#pragma once
// The protocol's two 16-bit decimal float words. L_SINGLE: bits 15..10 a
// power-of-ten exponent (6-bit two's complement), bits 9..0 the mantissa in
// hundredths. S_SINGLE: bits 15..11 the exponent (5-bit two's complement),
// bits 10..0 a decimal mantissa whose point stands after its first digit.

#include <cstdint>

// Encodes a non-negative X as L_SINGLE with three significant digits, the
// mantissa truncated (1234.5 -> 0x0C7B; a value less than about 1e-12 below
// its next three-digit step counts as on it, so typed 9.94 stays 9.94, and a
// mantissa is always 100..999). Values from 1e32 up (infinity too)
// give the largest word, 9.99e31 (0x7FE7); positive values below 1e-32 give 0.
// Raises EInvalidOp for a negative X or a NaN.
std::uint16_t FloatToLSingle(double X);
// Decodes any L_SINGLE word: M / 100 * 10^E.
double LSingleToFloat(std::uint16_t W);
// Decodes any S_SINGLE word: M with its point after the first digit, * 10^E.
double SSingleToFloat(std::uint16_t W);
