// The tick log of bench builds (tick_log.hpp). A fixed array: recording never allocates, so
// it adds nothing to the cost of a tick but a store.
#include "posix/tick_log.hpp"

#include <cstddef>
#include <cstdio>

namespace zibel::tick_log {
namespace {

struct Record {
  std::int32_t timer;
  Nanos due, delivered;
};
constexpr std::size_t kCapacity = 1 << 16;
Record g_records[kCapacity];
std::size_t g_count = 0;
Nanos g_timer1_enabled = 0;

}  // namespace

void Timer1Enabled(Nanos now) { g_timer1_enabled = now; }

void Delivered(TimerId id, Nanos due, Nanos delivered) {
  if (g_count < kCapacity) g_records[g_count] = {static_cast<std::int32_t>(id), due, delivered};
  ++g_count;
}

void Print(Nanos end) {
  std::fprintf(stderr, "zibel-ticks enabled %lld\n", static_cast<long long>(g_timer1_enabled));
  for (std::size_t i = 0; i < g_count && i < kCapacity; ++i) {
    std::fprintf(stderr, "zibel-ticks %d %lld %lld\n", g_records[i].timer,
                 static_cast<long long>(g_records[i].due), static_cast<long long>(g_records[i].delivered));
  }
  std::fprintf(stderr, "zibel-ticks end %lld\n", static_cast<long long>(end));
  std::fflush(stderr);
}

}  // namespace zibel::tick_log
