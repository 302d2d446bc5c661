// The POSIX runtime (runtime.hpp).
#include "posix/runtime.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zibel::posix {

Nanos MonotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Nanos{ts.tv_sec} * kNanosPerSecond + ts.tv_nsec;
}

int PollUntil(pollfd* fds, nfds_t count, std::optional<Nanos> due) {
  if (!due) return ppoll(fds, count, nullptr, nullptr);
  const Nanos wait = std::max<Nanos>(*due - MonotonicNow(), 0);
  const timespec timeout{static_cast<time_t>(wait / kNanosPerSecond), static_cast<long>(wait % kNanosPerSecond)};
  return ppoll(fds, count, &timeout, nullptr);
}

void Fail(const char* line) {
  ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
  static_cast<void>(ignored);
  _exit(1);
}

void FailFormatted(const char* format, ...) {
  char line[300];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Fail(line);
}

}  // namespace zibel::posix
