// wake-floor SECONDS: the cheapest 40 Hz program the saver could be, for the bench's reference:
// it only sleeps in ppoll() from one 25 ms due time of a CLOCK_MONOTONIC grid to the next, on
// an idle socket as the saver does on its X connection, and does nothing when it wakes. What
// it costs is the price of the wake-ups alone on this machine. Exits after SECONDS.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace {
std::int64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  std::int64_t due = Now();
  for (long i = 0; i < seconds * 40; ++i) {
    due += 25'000'000;
    const std::int64_t wait = due - Now();
    if (wait <= 0) continue;
    timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
    pollfd fd{pair[0], POLLIN, 0};
    ppoll(&fd, 1, &timeout, nullptr);
  }
  return 0;
}
