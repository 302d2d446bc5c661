// A saver as zibel-idle's child: the `zibel` executable beside zibel-idle's own, started with
// posix_spawn (no shell) in zibel-idle's environment with its output named in ZIBEL_OUTPUT (the
// unnamed output: not named at all), asked to stop with SIGTERM, killed if it must be, and
// reaped when SIGCHLD says it ended.
//
// Platform: Linux (POSIX, /proc). The caller blocks SIGCHLD, SIGTERM, SIGINT and SIGUSR1 to take
// them from a signalfd; the child gets every signal unblocked and at its default action again.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

#include "idle/launcher.hpp"

namespace zibel::idle {

// The `zibel` in the folder of the running executable (/proc/self/exe): /usr/bin/zibel for the
// package's /usr/bin/zibel-idle, build/default/zibel in a build tree. Empty when the link cannot
// be read.
std::string SaverBesideSelf();

class SaverProcess {
 public:
  SaverProcess(std::string path, OutputName output) : path_(std::move(path)), output_(std::move(output)) {}
  SaverProcess(const SaverProcess&) = delete;
  SaverProcess& operator=(const SaverProcess&) = delete;

  // Starts it, argv[0] "zibel" and no other argument. Nothing on success; else how it ended
  // (kNotStarted with the errno).
  std::optional<SaverEnd> Start();
  // SIGTERM, SIGKILL to a saver started and not reaped yet.
  void Terminate();
  void Kill();
  // Reaps it if it has ended (without waiting): how it ended; nothing while it runs or when none
  // was started.
  std::optional<SaverEnd> Reap();

 private:
  const std::string path_;
  const OutputName output_;
  pid_t pid_ = 0;  // 0: none running
};

}  // namespace zibel::idle
