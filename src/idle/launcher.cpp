// zibel-idle's policy (launcher.hpp).
#include "idle/launcher.hpp"

#include <algorithm>
#include <cstring>

#include "idle/idle_hold.hpp"

namespace zibel::idle {

Nanos Launcher::RetryDelay(int failures) {
  Nanos delay = kFirstRetry;
  for (int i = 1; i < failures && delay < kMaxRetry; ++i) delay *= 2;
  return delay < kMaxRetry ? delay : kMaxRetry;
}

Actions Launcher::Idle(Nanos now) {
  idle_ = true;
  return Reconcile(now);
}

Actions Launcher::Active(Nanos now) {
  idle_ = false;
  released_at_.reset();  // the idle time counts from this activity now
  wait_for_activity_ = false;
  started_now_ = false;
  return Reconcile(now);
}

Actions Launcher::OutputPowered(Nanos now, const OutputName& output, bool on) {
  auto found = outputs_.find(output);
  if (found == outputs_.end()) return {};
  found->second.powered = on;
  return Reconcile(now);
}

Actions Launcher::AllPowered(Nanos now, bool on) {
  all_powered_ = on;
  return Reconcile(now);
}

Actions Launcher::StartNow(Nanos now) {
  // Not behind the desktop's lock, nor for monitors that sleep: then nothing, and nothing kept
  // for later either.
  const bool any_on = std::any_of(outputs_.begin(), outputs_.end(), [this](const auto& entry) { return Shows(entry.second); });
  if (ending_ || Holds(Hold::kShield) || Holds(Hold::kLocked) || !any_on) return {};
  started_now_ = true;
  wait_for_activity_ = false;
  Actions out = Reconcile(now);
  // The idle source says Active only after it said Idle.
  if (!idle_) out.push_back({Action::Kind::kWatchActivity});
  return out;
}

Actions Launcher::OutputAdded(Nanos now, const OutputName& output) {
  outputs_[output].present = true;
  return Reconcile(now);
}

Actions Launcher::OutputRemoved(Nanos now, const OutputName& output) {
  auto found = outputs_.find(output);
  if (found == outputs_.end()) return {};
  if (found->second.saver == Saver::kNone) {
    outputs_.erase(found);
  } else {
    found->second.present = false;
  }
  return Reconcile(now);
}

Actions Launcher::Held(Nanos now, Hold hold, bool held) {
  const auto found = std::find(holds_.begin(), holds_.end(), hold);
  if (held && found == holds_.end()) holds_.push_back(hold);
  if (!held && found != holds_.end()) {
    holds_.erase(found);
    if (holds_.empty()) released_at_ = now;
  }
  return Reconcile(now);
}

Actions Launcher::SetAfter(Nanos now, Nanos after) {
  after_ = after;
  return Reconcile(now);
}

Actions Launcher::SaverEnded(Nanos now, const OutputName& output, SaverEnd end) {
  auto found = outputs_.find(output);
  if (found == outputs_.end()) return {};
  Output& o = found->second;
  const Saver was = o.saver;
  o.saver = Saver::kNone;
  Actions out;
  if (!o.present) {
    outputs_.erase(found);  // its output went: however it ended, it was asked to
  } else if (was == Saver::kRunning) {
    // It ended by itself.
    if (end.kind != SaverEnd::Kind::kExited || end.code != 0 || now - o.started < kQuick) {
      ++o.failures;
      o.retry_at = now + RetryDelay(o.failures);
      if (o.failures == 1) out.push_back({Action::Kind::kSay, {}, FailureLine(output, end)});
    } else {
      o.failures = 0;
      wait_for_activity_ = true;  // the user ended it
      started_now_ = false;
    }
  } else if (o.stop_at - o.started >= kQuick) {
    o.failures = 0;  // stopped after it had run properly
  }
  if (ending_ && !AnySaver()) {
    out.push_back({Action::Kind::kEnd, {}, {}, *ending_});
    return out;
  }
  const Actions more = Reconcile(now);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

Actions Launcher::Finish(Nanos now, int status) {
  if (ending_) return {};
  ending_ = status;
  Actions out = Reconcile(now);
  if (!AnySaver()) out.push_back({Action::Kind::kEnd, {}, {}, status});
  return out;
}

Actions Launcher::Wake(Nanos now) {
  Actions out;
  for (auto& [name, o] : outputs_) {
    if (o.saver == Saver::kStopping && now >= o.stop_at + kStopGrace) {
      o.saver = Saver::kKilled;
      out.push_back({Action::Kind::kKill, name});
    }
  }
  const Actions more = Reconcile(now);
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

std::optional<Nanos> Launcher::NextWake() const {
  std::optional<Nanos> next = held_until_;
  auto consider = [&next](Nanos at) {
    if (!next || at < *next) next = at;
  };
  for (const auto& [name, o] : outputs_) {
    if (o.saver == Saver::kStopping) consider(o.stop_at + kStopGrace);
    if (o.saver == Saver::kNone && Shows(o) && o.failures > 0 && Wanted()) consider(o.retry_at);
  }
  return next;
}

bool Launcher::Holds(Hold hold) const { return std::find(holds_.begin(), holds_.end(), hold) != holds_.end(); }

bool Launcher::Wanted() const {
  if (ending_ || wait_for_activity_ || Holds(Hold::kShield) || Holds(Hold::kLocked)) return false;
  // Asked for now: whatever the idle time, and over an application's inhibition.
  return started_now_ || (idle_now_ && holds_.empty());
}

Actions Launcher::Reconcile(Nanos now) {
  const IdleDecision decision =
      DecideIdle({.idle_by_source = idle_, .inhibited = !holds_.empty(), .uninhibited_at = released_at_}, now, after_);
  idle_now_ = decision.idle;
  held_until_.reset();
  if (decision.held_for) held_until_ = now + *decision.held_for;
  Actions out;
  for (auto& [name, o] : outputs_) {
    if (o.saver == Saver::kRunning && (!Shows(o) || !Wanted())) Stop(o, name, now, out);
  }
  for (auto& [name, o] : outputs_) {
    if (o.saver == Saver::kNone && Shows(o) && Wanted() && now >= o.retry_at) {
      o.saver = Saver::kRunning;
      o.started = now;
      out.push_back({Action::Kind::kStart, name});
    }
  }
  return out;
}

void Launcher::Stop(Output& o, const OutputName& name, Nanos now, Actions& out) {
  o.saver = Saver::kStopping;
  o.stop_at = now;
  out.push_back({Action::Kind::kStop, name});
}

bool Launcher::AnySaver() const {
  return std::any_of(outputs_.begin(), outputs_.end(), [](const auto& entry) { return entry.second.saver != Saver::kNone; });
}

std::string Launcher::FailureLine(const OutputName& output, SaverEnd end) const {
  std::string why;
  switch (end.kind) {
    case SaverEnd::Kind::kNotStarted:
      why = std::string("could not be started: ") + std::strerror(end.code);
      break;
    case SaverEnd::Kind::kSignaled:
      why = "was killed by signal " + std::to_string(end.code);
      break;
    case SaverEnd::Kind::kExited:
      why = end.code != 0 ? "exited with status " + std::to_string(end.code)
                          : "ended by itself within " + std::to_string(kQuick / kNanosPerSecond) + " s of its start";
      break;
  }
  const std::string where = output.empty() ? "" : " on " + output;
  return "zibel-idle: " + saver_ + where + " " + why + "; starting it again in " +
         std::to_string(kFirstRetry / kNanosPerSecond) +
         " s, waiting twice as long after each further failure (at most " +
         std::to_string(kMaxRetry / kNanosPerSecond) + " s); further failures are not reported\n";
}

}  // namespace zibel::idle
