// What every POSIX program of Zibel's stands on (the saver's X11 and Wayland hosts, zibel-idle):
// the monotonic clock, waiting on descriptors until a time on it, and the one-line failure.
//
// Platform: Linux (POSIX). Dependencies: the C runtime.
#pragma once

#include <poll.h>

#include <optional>

#include "shared/clock.hpp"

namespace zibel::posix {

// CLOCK_MONOTONIC.
Nanos MonotonicNow();

// ppoll() on `count` descriptors until `due` on CLOCK_MONOTONIC (nothing: no time limit; a time
// already past: a look without waiting). Returns what ppoll returns.
int PollUntil(pollfd* fds, nfds_t count, std::optional<Nanos> due);
inline int PollUntil(pollfd& fd, std::optional<Nanos> due) { return PollUntil(&fd, 1, due); }

// Ends the program at once with status 1, after `line` on stderr: nothing is flushed or
// unwound, a server or compositor takes the windows away with the connection.
[[noreturn]] void Fail(const char* line);
// The same, with the line made as printf makes it (at most 300 bytes, cut there).
[[noreturn]] void FailFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zibel::posix
