// Form1: the program's only window. Its design, its settings and all the animation's state,
// and the handlers the host calls. The program is these handlers; it has no main loop.
#pragma once

#include "animation/walkers.hpp"
#include "contract/host.hpp"

namespace zibel {

class Form1 final : public ProgramHandlers {
 public:
  static constexpr FormDesign kDesign{
      .caption = "Form1",
      .back_color = 0,
      .window_state = kWindowStateMaximized,
      .draw_width_px = 11,
      .show_in_taskbar = false,
      .left_twips = 0,
      .top_twips = 0,
      .width_twips = 4680,
      .height_twips = 3090,
      .timer1 = {.enabled = false, .interval_ms = 25},
      .timer2 = {.enabled = true, .interval_ms = 0},
  };

  // The window's other design properties. No host reads them, so they stay out of FormDesign:
  // every host's window has no border and no title bar (BorderStyle 0) and stands where the host
  // puts a new window (StartUpPosition 3, the host's default), and nothing the program draws is
  // filled (FillStyle 0, solid).
  static constexpr int kBorderStyle = 0;
  static constexpr int kFillStyle = 0;
  static constexpr int kStartUpPosition = 3;

  // The values the Load handler puts in place.
  static constexpr double kBaseSpeed = 0.05;
  static constexpr double kFullTurnDegrees = 360;
  static constexpr double kDotsPerRing = 5;
  static constexpr std::int32_t kEraserDelay = 100;

  explicit Form1(HostServices& host) : host_(host) {}

  void Load() override;
  void Click() override;
  void Timer(TimerId timer) override;

  // No host reads the program's state: tests do, and set it to start mid-cycle.
  const AnimationState& state() const { return state_; }
  AnimationState& mutable_state() { return state_; }

 private:
  HostServices& host_;
  AnimationState state_;
};

}  // namespace zibel
