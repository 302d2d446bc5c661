// What the two Linux hosts (X11, Wayland) share around the shared schedule: the clock they run
// it on, what bench builds record of the timers (tick_log.hpp), and the two ways the program ends.
//
// Platform: POSIX. Dependencies: the C runtime.
#pragma once

#include "host/host.hpp"
#include "host/timer_schedule.hpp"

namespace zibel::posix {

Nanos MonotonicNow();

// Switches a timer on the schedule at the present instant; bench builds note when Timer1 starts.
void SetTimerEnabled(TimerSchedule& schedule, TimerId timer, bool enabled);
// Called just before a host runs a tick's handler; bench builds record the delivery.
void Delivering(const TimerSchedule& schedule, TimerId id);

// Ends the program at once with status 0 (a bench build prints its tick log first): nothing is
// flushed, the server or compositor takes the window away with the connection.
[[noreturn]] void EndProgram();
// Ends it at once with status 1, after one line on stderr.
[[noreturn]] void Fail(const char* line);

}  // namespace zibel::posix
