#pragma once
// Floats of text meshes, read as std::from_chars reads them (the same value,
// correctly rounded, and the same end). std::from_chars rounds correctly by
// itself: this path is kept for speed alone, on the short decimals such
// files are made of (the figure is in bench/README.md). A decimal of fewer than 2^53 without its point, scaled
// by at most 22 powers of ten, is one double operation on exact operands:
// its result d is the double nearest the decimal. Rounding d to a float
// gives the float nearest the decimal unless d is itself halfway between two
// floats (a float halfway point is a double, so none can lie strictly
// between the decimal and d); those, and every other form, go to
// std::from_chars.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace text_float_detail {

inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kMaxPower = 22;
inline constexpr uint64_t kMaxExactMantissa = uint64_t{1} << 53;
inline constexpr int kMaxDigits = 19;  // fit a uint64 however they fall
// The 29 low bits of a double's significand that a float drops, when the
// double lies halfway between two floats.
inline constexpr uint64_t kDroppedBits = (uint64_t{1} << 29) - 1;
inline constexpr uint64_t kHalfway = uint64_t{1} << 28;

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Eight ASCII digits at p, as one 64-bit word (little-endian loads).
inline bool eight_digits(uint64_t word) {
  return ((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
         0x3333333333333333;
}

inline uint64_t value_of_eight_digits(uint64_t word) {
  word -= 0x3030303030303030;
  word = word * 10 + (word >> 8);
  constexpr uint64_t kMask = 0x000000FF000000FF;
  constexpr uint64_t kMul1 = 100 + (uint64_t{1000000} << 32);
  constexpr uint64_t kMul2 = 1 + (uint64_t{10000} << 32);
  return (((word & kMask) * kMul1) + (((word >> 16) & kMask) * kMul2)) >> 32;
}

// Digits from p on into mantissa; the number of digits read.
inline int read_digits(const char*& p, const char* end, uint64_t& mantissa) {
  const char* start = p;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (!eight_digits(word)) break;
      mantissa = mantissa * 100000000 + value_of_eight_digits(word);
      p += 8;
    }
  }
  for (; p < end && is_digit(*p); ++p) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
  return static_cast<int>(p - start);
}

}  // namespace text_float_detail

inline std::from_chars_result read_text_float(const char* begin, const char* end, float& value) {
  using namespace text_float_detail;
  const char* p = begin;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  if (p == end || !is_digit(*p)) return std::from_chars(begin, end, value);
  uint64_t mantissa = 0;
  // A long run of digits may wrap the mantissa: it is then not used.
  int digits = read_digits(p, end, mantissa);
  int fraction_digits = 0;
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return std::from_chars(begin, end, value);
    fraction_digits = read_digits(p, end, mantissa);
    digits += fraction_digits;
  }
  if (digits > kMaxDigits) return std::from_chars(begin, end, value);
  int exponent = -fraction_digits;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool exponent_negative = q < end && *q == '-';
    if (q < end && (*q == '-' || *q == '+')) ++q;
    if (q == end || !is_digit(*q)) return std::from_chars(begin, end, value);
    int written = 0;
    for (; q < end && is_digit(*q); ++q) {
      if (written < 1000) written = written * 10 + (*q - '0');
    }
    exponent += exponent_negative ? -written : written;
    p = q;
  }
  if (mantissa >= kMaxExactMantissa || exponent < -kMaxPower || exponent > kMaxPower) {
    return std::from_chars(begin, end, value);
  }
  const auto exact = static_cast<double>(mantissa);
  const double nearest = exponent < 0 ? exact / kPowersOfTen[-exponent] : exact * kPowersOfTen[exponent];
  if ((std::bit_cast<uint64_t>(nearest) & kDroppedBits) == kHalfway) return std::from_chars(begin, end, value);
  const auto magnitude = static_cast<float>(nearest);
  value = negative ? -magnitude : magnitude;
  return {p, std::errc()};
}
