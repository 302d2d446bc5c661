// Exact arithmetic and the resume-next statement policy.
//
// Every handler runs its statements one by one: a statement that fails (integer overflow, a
// real divided by zero, a real result that is not finite, a conversion out of range, a failing
// host call) stores nothing, and the next statement runs. Nothing is reported.
//
// A statement is written as a lambda returning bool: it computes into locals, returns false at
// the first failure, and stores only at its end. Statement() marks the boundary in the code.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace zibel {

template <class Body>
inline void Statement(Body&& body) {
  static_cast<void>(body());
}

// The usual statement "target = value": stores only a value that was worked out.
template <class T>
inline bool Store(T& target, const std::optional<T>& value) {
  if (value) target = *value;
  return value.has_value();
}

// Real to integer: nearest, halves to the even neighbour, out of range (or NaN) fails. Written
// out rather than left to the FPU's rounding mode, so no caller can change the result.
inline std::optional<double> RoundHalfEven(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  double floor_v = std::floor(v);
  double fraction = v - floor_v;  // exact for every finite double
  if (fraction > 0.5) return floor_v + 1.0;
  if (fraction < 0.5) return floor_v;
  return std::fmod(floor_v, 2.0) == 0.0 ? floor_v : floor_v + 1.0;
}

template <class Int>
inline std::optional<Int> ToInteger(double v) {
  std::optional<double> r = RoundHalfEven(v);
  if (!r || *r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      *r > static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::nullopt;
  }
  return static_cast<Int>(*r);
}

inline std::optional<std::int32_t> ToInt32(double v) { return ToInteger<std::int32_t>(v); }
inline std::optional<std::int16_t> ToInt16(double v) { return ToInteger<std::int16_t>(v); }

inline std::optional<std::int32_t> AddInt32(std::int32_t a, std::int32_t b) {
  std::int32_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

inline std::optional<std::int32_t> SubInt32(std::int32_t a, std::int32_t b) {
  std::int32_t difference;
  if (__builtin_sub_overflow(a, b, &difference)) return std::nullopt;
  return difference;
}

// A real result counts only when it is finite: an overflow or an invalid operation fails the
// statement like a division by zero does.
inline std::optional<double> Real(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

inline std::optional<double> Divide(double numerator, double denominator) {
  if (denominator == 0.0) return std::nullopt;
  return Real(numerator / denominator);
}

}  // namespace zibel
