// zibel-idle's policy (launcher.hpp).
#include "idle/launcher.hpp"

#include <cstring>

namespace zibel::idle {

Nanos Launcher::RetryDelay(int failures) {
  Nanos delay = kFirstRetry;
  for (int i = 1; i < failures && delay < kMaxRetry; ++i) delay *= 2;
  return delay < kMaxRetry ? delay : kMaxRetry;
}

Actions Launcher::Idle(Nanos now) {
  idle_ = true;
  return StartIfDue(now);
}

Actions Launcher::Active(Nanos now) {
  idle_ = false;
  wait_for_activity_ = false;
  Actions out;
  if (saver_state_ == Saver::kRunning) Stop(now, out);
  return out;
}

Actions Launcher::SaverEnded(Nanos now, SaverEnd end) {
  const Saver was = saver_state_;
  saver_state_ = Saver::kNone;
  Actions out;
  if (was == Saver::kRunning) {
    // It ended by itself.
    if (end.kind != SaverEnd::Kind::kExited || end.code != 0 || now - started_ < kQuick) {
      ++failures_;
      retry_at_ = now + RetryDelay(failures_);
      if (failures_ == 1) out.push_back({Action::Kind::kSay, FailureLine(end)});
    } else {
      failures_ = 0;
      wait_for_activity_ = true;  // the user ended it
    }
  } else if (stop_at_ - started_ >= kQuick) {
    failures_ = 0;  // stopped after it had run properly
  }
  if (ending_) {
    out.push_back({Action::Kind::kEnd, {}, *ending_});
    return out;
  }
  Actions start = StartIfDue(now);
  out.insert(out.end(), start.begin(), start.end());
  return out;
}

Actions Launcher::Finish(Nanos now, int status) {
  if (ending_) return {};
  ending_ = status;
  Actions out;
  if (saver_state_ == Saver::kNone) {
    out.push_back({Action::Kind::kEnd, {}, status});
  } else if (saver_state_ == Saver::kRunning) {
    Stop(now, out);
  }
  return out;
}

Actions Launcher::Wake(Nanos now) {
  if (saver_state_ == Saver::kStopping && now >= stop_at_ + kStopGrace) {
    saver_state_ = Saver::kKilled;
    return {{Action::Kind::kKill}};
  }
  return StartIfDue(now);
}

std::optional<Nanos> Launcher::NextWake() const {
  if (saver_state_ == Saver::kStopping) return stop_at_ + kStopGrace;
  if (saver_state_ == Saver::kNone && idle_ && !wait_for_activity_ && !ending_ && failures_ > 0) return retry_at_;
  return std::nullopt;
}

Actions Launcher::StartIfDue(Nanos now) {
  if (ending_ || !idle_ || saver_state_ != Saver::kNone || wait_for_activity_ || now < retry_at_) return {};
  saver_state_ = Saver::kRunning;
  started_ = now;
  return {{Action::Kind::kStart}};
}

void Launcher::Stop(Nanos now, Actions& out) {
  saver_state_ = Saver::kStopping;
  stop_at_ = now;
  out.push_back({Action::Kind::kStop});
}

std::string Launcher::FailureLine(SaverEnd end) const {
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
  return "zibel-idle: " + saver_ + " " + why + "; starting it again in " +
         std::to_string(kFirstRetry / kNanosPerSecond) +
         " s, waiting twice as long after each further failure (at most " +
         std::to_string(kMaxRetry / kNanosPerSecond) + " s); further failures are not reported\n";
}

}  // namespace zibel::idle
