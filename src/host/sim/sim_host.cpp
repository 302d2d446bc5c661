#include "host/sim/sim_host.hpp"

#include <algorithm>
#include <cstdio>

#include "animation/walkers.hpp"

namespace zibel {

namespace {

// Thrown by EndProgram and caught only by Run(): nothing in between runs. The program's code
// catches nothing, so the unwinding is the whole of "ends at once".
struct ProgramEnded {};

Nanos Ms(std::int64_t ms) { return ms * kNanosPerMilli; }

class DepthScope {
 public:
  DepthScope(std::uint64_t& depth, std::uint64_t& max_depth) : depth_(depth) {
    max_depth = std::max(max_depth, ++depth_);
  }
  ~DepthScope() { --depth_; }

 private:
  std::uint64_t& depth_;
};

}  // namespace

std::string FormatOp(const HostOp& op) {
  char buffer[160];
  switch (op.kind) {
    case OpKind::kTick:
      std::snprintf(buffer, sizeof buffer, "tick %d %lld", op.timer, static_cast<long long>(op.value));
      break;
    case OpKind::kForeColor:
      std::snprintf(buffer, sizeof buffer, "pen %lld", static_cast<long long>(op.value));
      break;
    case OpKind::kLine:
      std::snprintf(buffer, sizeof buffer, "line %.9g %.9g %.9g %.9g", op.x1, op.y1, op.x2, op.y2);
      break;
    case OpKind::kSetInterval:
      std::snprintf(buffer, sizeof buffer, "interval %d %lld", op.timer, static_cast<long long>(op.value));
      break;
    case OpKind::kEnabled:
      std::snprintf(buffer, sizeof buffer, "enabled %d %lld", op.timer, static_cast<long long>(op.value));
      break;
    case OpKind::kPump: return "pump";
    case OpKind::kShow: return "show";
    case OpKind::kWindowState:
      std::snprintf(buffer, sizeof buffer, "state %lld", static_cast<long long>(op.value));
      break;
    case OpKind::kEnd: return "end";
    default: return "?";
  }
  return buffer;
}

SimHost::SimHost(const FormDesign& design, Options options)
    : design_(design),
      options_(std::move(options)),
      width_(options_.width_twips),
      height_(options_.height_twips),
      schedule_(design.timer1, design.timer2, 0),
      framebuffer_(design.back_color, design.draw_width_px,
                   options_.framebuffer ? options_.max_side_px : 0, options_.twips_per_pixel),
      rng_(options_.seed) {
  framebuffer_.Resize(width_, height_);
}

void SimHost::QueueClick(std::int64_t at_ms) {
  clicks_.insert(std::upper_bound(clicks_.begin() + static_cast<std::ptrdiff_t>(next_click_),
                                  clicks_.end(), Ms(at_ms)),
                 Ms(at_ms));
}

void SimHost::QueueResize(std::int64_t at_ms, float width_twips, float height_twips) {
  QueueWorld({Ms(at_ms), WorldEvent::kResize, width_twips, height_twips, 0});
}

void SimHost::QueueSuspend(std::int64_t at_ms, std::int64_t by_ms) {
  QueueWorld({Ms(at_ms), WorldEvent::kSuspend, 0, 0, Ms(by_ms)});
}

// Kept in time order; events queued for the same instant keep the order they were queued in.
void SimHost::QueueWorld(const WorldEvent& e) {
  auto by_time = [](const WorldEvent& a, const WorldEvent& b) { return a.at < b.at; };
  world_.insert(std::upper_bound(world_.begin() + static_cast<std::ptrdiff_t>(next_world_),
                                 world_.end(), e, by_time),
                e);
}

bool SimHost::CountCallThatMayFail(OpKind kind) {
  std::uint64_t n = ++calls_[static_cast<int>(kind)];
  return !(options_.fail && options_.fail(kind, n));
}

void SimHost::Emit(const HostOp& op) {
  if (options_.on_op) options_.on_op(op);
}

void SimHost::ApplyWorld() {
  while (next_world_ < world_.size() && world_[next_world_].at <= now_) {
    const WorldEvent& e = world_[next_world_++];
    if (e.kind == WorldEvent::kResize) {
      width_ = e.width;
      height_ = e.height;
      framebuffer_.Resize(width_, height_);
    } else {
      now_ += e.jump;
    }
  }
}

void SimHost::DeliverClicks() {
  while (next_click_ < clicks_.size() && clicks_[next_click_] <= now_) {
    ++next_click_;
    program_->Click();
  }
}

bool SimHost::HandleInput() {
  ApplyWorld();
  DeliverClicks();
  return true;
}

std::optional<Nanos> SimHost::WakeTime() {
  std::optional<Nanos> due = schedule_.NextDue();
  if (!due || options_.jitter_ms <= 0) return due;
  if (jitter_due_ != due) {
    jitter_due_ = due;
    jitter_ = Ms(static_cast<std::int64_t>(rng_() % static_cast<std::uint64_t>(options_.jitter_ms + 1)));
  }
  return *due + jitter_;
}

std::optional<Nanos> SimHost::NextEventTime() {
  std::optional<Nanos> next = WakeTime();
  auto consider = [&](Nanos at) {
    if (!next || at < *next) next = at;
  };
  if (next_world_ < world_.size()) consider(world_[next_world_].at);
  if (next_click_ < clicks_.size()) consider(clicks_[next_click_]);
  return next;
}

void SimHost::RunTimer(TimerId id) {
  Emit({.kind = OpKind::kTick, .timer = static_cast<int>(id), .value = now_ / kNanosPerMilli});
  now_ += Ms(options_.overload_ms);
  {
    struct Restore {
      std::optional<TimerId>& slot;
      std::optional<TimerId> saved;
      ~Restore() { slot = saved; }
    } restore{delivering_, delivering_};
    delivering_ = id;
    if (id == TimerId::Timer1) {
      ++stats_.drawer_ticks;
    } else {
      framebuffer_.RetireThrough(++stats_.eraser_ticks);
    }
    program_->Timer(id);
  }
  if (stats_.eraser_ticks > 0) {
    std::int64_t trail = static_cast<std::int64_t>(stats_.drawer_ticks - stats_.eraser_ticks) * kStepsPerTick;
    stats_.trail_min = std::min(stats_.trail_min.value_or(trail), trail);
    stats_.trail_max = std::max(stats_.trail_max.value_or(trail), trail);
  }
}

void SimHost::Run(ProgramHandlers& program, std::int64_t until_ms) {
  if (stats_.ended) return;
  program_ = &program;
  const Nanos until = Ms(until_ms);
  try {
    if (!loaded_) {
      loaded_ = true;
      program.Load();
    }
    // Slow handlers keep work pending all the time; the clock alone says when the run is over.
    while (now_ <= until) {
      // The instant's order: world changes, then the ticks due, then clicks.
      ApplyWorld();
      if (std::optional<Nanos> wake = WakeTime(); wake && *wake <= now_) schedule_.RunDue(*this);
      DeliverClicks();
      std::optional<Nanos> next = NextEventTime();
      if (!next || *next > until) {
        now_ = std::max(now_, until);
        break;
      }
      now_ = std::max(now_, *next);
    }
  } catch (const ProgramEnded&) {
    stats_.ended = true;
  }
}

bool SimHost::Show() {
  if (!CountCallThatMayFail(OpKind::kShow)) return false;
  Emit({.kind = OpKind::kShow});
  return true;
}

bool SimHost::SetWindowState(std::int16_t state) {
  if (!CountCallThatMayFail(OpKind::kWindowState)) return false;
  Emit({.kind = OpKind::kWindowState, .value = state});
  return true;
}

bool SimHost::PumpEvents() {
  if (!CountCallThatMayFail(OpKind::kPump)) return false;
  Emit({.kind = OpKind::kPump});
  DepthScope depth(pump_depth_, stats_.max_pump_depth);
  schedule_.Pump(*this);
  return true;
}

std::optional<float> SimHost::Width() {
  if (!CountCallThatMayFail(OpKind::kWidth)) return std::nullopt;
  return width_;
}

std::optional<float> SimHost::Height() {
  if (!CountCallThatMayFail(OpKind::kHeight)) return std::nullopt;
  return height_;
}

bool SimHost::SetForeColor(ColorValue color) {
  if (!CountCallThatMayFail(OpKind::kForeColor)) return false;
  pen_ = color;
  Emit({.kind = OpKind::kForeColor, .value = color});
  return true;
}

std::optional<ColorValue> SimHost::BackColor() {
  if (!CountCallThatMayFail(OpKind::kBackColor)) return std::nullopt;
  return design_.back_color;
}

bool SimHost::Line(float x1, float y1, float x2, float y2) {
  if (!CountCallThatMayFail(OpKind::kLine)) return false;
  if (delivering_ == TimerId::Timer1) {
    framebuffer_.Line(x1, y1, x2, y2, pen_, stats_.drawer_ticks);
  } else {
    framebuffer_.Line(x1, y1, x2, y2, pen_);
  }
  Emit({.kind = OpKind::kLine, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2});
  return true;
}

bool SimHost::SetTimerEnabled(TimerId timer, bool enabled) {
  if (!CountCallThatMayFail(OpKind::kEnabled)) return false;
  schedule_.SetEnabled(timer, enabled, now_);
  Emit({.kind = OpKind::kEnabled, .timer = static_cast<int>(timer), .value = enabled ? 1 : 0});
  return true;
}

std::optional<std::int32_t> SimHost::TimerInterval(TimerId timer) {
  if (!CountCallThatMayFail(OpKind::kGetInterval)) return std::nullopt;
  return schedule_.Interval(timer);
}

bool SimHost::SetTimerInterval(TimerId timer, std::int32_t interval_ms) {
  if (!CountCallThatMayFail(OpKind::kSetInterval) || !schedule_.SetInterval(timer, interval_ms, now_)) return false;
  Emit({.kind = OpKind::kSetInterval, .timer = static_cast<int>(timer), .value = interval_ms});
  return true;
}

void SimHost::EndProgram() {
  ++calls_[static_cast<int>(OpKind::kEnd)];
  Emit({.kind = OpKind::kEnd});
  throw ProgramEnded{};
}

}  // namespace zibel
