#include "window/form1.hpp"

#include "animation/exact.hpp"

namespace zibel {

void Form1::Load() {
  Statement([&] { return host_.Show(); });
  Statement([&] { return host_.SetWindowState(kWindowStateMaximized); });
  // Only a click can arrive here: Timer1 is still off and Timer2 has Interval 0.
  Statement([&] { return host_.PumpEvents(); });
  state_.settings.BaseSpeed = kBaseSpeed;
  Statement([&] {
    return Store(state_.settings.AngleStep, ToInt32(kFullTurnDegrees / kDotsPerRing));
  });
  state_.settings.EraserDelay = kEraserDelay;
  // Last, so the settings are in place before the first tick.
  Statement([&] { return host_.SetTimerEnabled(TimerId::Timer1, true); });
}

void Form1::Click() { host_.EndProgram(); }

void Form1::Timer(TimerId timer) {
  switch (timer) {
    case TimerId::Timer1: DrawerTick(state_, host_); break;
    case TimerId::Timer2: EraserTick(state_, host_); break;
  }
}

}  // namespace zibel
