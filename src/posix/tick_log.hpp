// Bench builds only (-DZIBEL_TICK_LOG=ON): a real host records every timer delivery and prints
// the record on stderr when the program ends, so that bench/ can measure the tick cadence
// (mean interval, ticks made of ticks due, drift from the grid). The shipped binary has none of it.
//
// Lines: "zibel-ticks enabled <ns>" (Timer1 switched on: the grid's origin), then one
// "zibel-ticks <timer> <due ns> <delivered ns>" per delivery, then "zibel-ticks end <ns>".
#pragma once

#include "contract/host.hpp"
#include "shared/clock.hpp"

namespace zibel::tick_log {

void Timer1Enabled(Nanos now);
void Delivered(TimerId id, Nanos due, Nanos delivered);
void Print(Nanos end);

}  // namespace zibel::tick_log
