// The Wayland host's connection to its compositor (connection.hpp).
#include "host/wayland/connection.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zibel::wayland {
namespace {

// libwayland reports a protocol error in a log line of its own, through a handler that takes no
// pointer of ours: the line is kept here, the one global of the host, so that it becomes part
// of our one line instead of a second one.
char g_wayland_log[200];
void KeepWaylandLog(const char* format, va_list args) {
  std::vsnprintf(g_wayland_log, sizeof g_wayland_log, format, args);
  g_wayland_log[std::strcspn(g_wayland_log, "\n")] = '\0';
}

}  // namespace

wl_display* Connection::Connect() {
  wl_log_set_handler_client(KeepWaylandLog);
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  if (Connection(display).RoundTrip(posix::MonotonicNow() + kAnswerTimeout) != Answer::kAnswered) {
    wl_display_disconnect(display);
    return nullptr;
  }
  return display;
}

bool Connection::TryDispatch(std::optional<Wait> wait) {
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  if (wait) {
    // A full socket (a compositor that is not reading) keeps the rest for later: the wait then
    // ends as soon as there is room.
    const bool flushed = wl_display_flush(display_) >= 0;
    if (!flushed && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return false;
    }
    // A hang-up or an error ends the wait whatever it is for: poll reports them unasked.
    pollfd fd{wl_display_get_fd(display_),
              static_cast<short>((wait->for_input ? POLLIN : 0) | (flushed ? 0 : POLLOUT)), 0};
    if (posix::PollUntil(fd, wait->until) < 0 && errno != EINTR) {
      wl_display_cancel_read(display_);
      return false;
    }
  }
  // Read whatever ended the wait: the socket does not block, and a hang-up reads as the end of
  // the connection and is reported as that.
  if (wl_display_read_events(display_) < 0) return false;
  return wl_display_dispatch_pending(display_) >= 0;
}

void Connection::DispatchPending() {
  if (wl_display_dispatch_pending(display_) < 0) Lost();
}

Connection::Answer Connection::RoundTrip(Nanos deadline) {
  bool done = false;
  static constexpr wl_callback_listener kDone{
      .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &kDone, &done);
  const Answer answer = DispatchUntil([&done] { return done; }, deadline);
  wl_callback_destroy(callback);
  return answer;
}

void Connection::Require(Answer answer, const char* timed_out) const {
  if (answer == Answer::kTimedOut) posix::Fail(timed_out);
  if (answer == Answer::kFailed) Lost();
}

void Connection::Lost() const {
  if (wl_display_get_error(display_) == EPROTO && g_wayland_log[0] != '\0') {
    posix::FailFormatted("zibel: the Wayland compositor ended the connection: %s\n", g_wayland_log);
  }
  posix::Fail("zibel: lost the connection to the Wayland compositor\n");
}

}  // namespace zibel::wayland
