#pragma once

// Exact decimal and binary conversions for the fuzz oracles, done with GNU
// MPFR. They deliberately avoid strtold, from_chars and printf: the reader
// and the formats in core/ are built on the standard library's converters,
// and an oracle that shared them would agree with their faults.

#include <optional>
#include <string>
#include <string_view>

namespace vimo_fuzz {

// The nearest x87 extended value (64-bit mantissa, denormals, ties to even)
// to ±digits × 10^scale, where `digits` is any run of ASCII digits (empty or
// all zeros for a zero of that sign). Nothing when the magnitude rounds
// beyond the largest finite extended value.
std::optional<long double> NearestExtended(bool negative, const std::string &digits, long scale);

// What the reader makes of ±digits × 10^scale: rounded to a 64-bit mantissa
// as if the exponent went on below the extended range, then zero of the sign
// when that lies below the smallest normal extended value. Nothing when the
// magnitude rounds beyond the largest finite one. Near 2^-16382 this differs
// from NearestExtended, whose denormals round on their own coarser grid.
std::optional<long double> ReadExtended(bool negative, const std::string &digits, long scale);

// The nearest double (ties to even, denormals) to an extended value; nothing
// when that would be infinite.
std::optional<double> NearestDouble(long double value);

// A finite double written exactly as ±0.d1d2…dn × 10^exponent: `digits` has
// no leading and no trailing zeros, and is empty for a zero.
struct ExactDecimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};
ExactDecimal ExactDigits(double value);

bool SameBits(long double a, long double b);
bool SameBits(double a, double b);

// Values and texts in a form that can be pasted into a bug report.
std::string Describe(long double value);
std::string Describe(double value);
std::string Quote(std::string_view bytes);

// Prints the message, then aborts so that libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string &message);

// Known answers taken from literals that the compiler itself rounds: a
// misconfigured exponent range would otherwise make every later comparison
// meaningless. Aborts on a mismatch.
void SelfCheck();

} // namespace vimo_fuzz
