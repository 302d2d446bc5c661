// Time as every loop of Zibel's counts it: whole nanoseconds of a monotonic clock, whose origin
// is the clock's own. Platform-free: each host, and zibel-idle, reads its own clock into it.
#pragma once

#include <cstdint>

namespace zibel {

using Nanos = std::int64_t;
inline constexpr Nanos kNanosPerMilli = 1'000'000;
inline constexpr Nanos kNanosPerSecond = 1'000 * kNanosPerMilli;

}  // namespace zibel
