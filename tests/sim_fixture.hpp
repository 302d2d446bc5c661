// Helpers for tests that run the real Form1, or parts of the engine, on the simulated host.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/sim/sim_host.hpp"
#include "window/form1.hpp"

namespace zibel::testing {

// Records every op and can fail chosen calls: fail_calls[{kind, n}] makes the n-th call of that
// operation fail; fail_always makes every call of a kind fail.
struct SimRun {
  std::vector<HostOp> ops;
  std::set<std::pair<OpKind, std::uint64_t>> fail_calls;
  std::set<OpKind> fail_always;
  std::function<bool(OpKind, std::uint64_t)> fail_when;

  SimHost::Options Options(float width = 15360, float height = 11520) {
    SimHost::Options o;
    o.width_twips = width;
    o.height_twips = height;
    o.on_op = [this](const HostOp& op) { ops.push_back(op); };
    o.fail = [this](OpKind kind, std::uint64_t n) {
      return fail_always.count(kind) > 0 || fail_calls.count({kind, n}) > 0 ||
             (fail_when && fail_when(kind, n));
    };
    return o;
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const HostOp& op : ops) lines.push_back(FormatOp(op));
    return lines;
  }
};

// The ops of each delivered tick of one timer, in delivery order: everything from its "tick"
// line up to the next "tick" line or the end of the log.
inline std::vector<std::vector<HostOp>> TicksOf(const std::vector<HostOp>& ops, int timer) {
  std::vector<std::vector<HostOp>> ticks;
  bool inside = false;
  for (const HostOp& op : ops) {
    if (op.kind == OpKind::kTick) {
      inside = op.timer == timer;
      if (inside) ticks.emplace_back();
      continue;
    }
    if (inside) ticks.back().push_back(op);
  }
  return ticks;
}

inline std::vector<HostOp> LinesOnly(const std::vector<HostOp>& ops) {
  std::vector<HostOp> lines;
  for (const HostOp& op : ops) {
    if (op.kind == OpKind::kLine) lines.push_back(op);
  }
  return lines;
}

inline int Count(const std::vector<HostOp>& ops, OpKind kind) {
  int n = 0;
  for (const HostOp& op : ops) n += op.kind == kind;
  return n;
}

inline bool SameSegment(const HostOp& a, const HostOp& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

}  // namespace zibel::testing
