// The saver as zibel-idle's child (saver_process.hpp).
#include "idle/saver_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

extern char** environ;

namespace zibel::idle {

std::string SaverBesideSelf() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  std::string path(self, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "zibel";
}

std::optional<SaverEnd> SaverProcess::Start() {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // What zibel-idle blocked for its signalfd, and what it set, the saver gets as a fresh process
  // would.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE, SIGUSR1}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char name[] = "zibel";
  char* argv[] = {name, nullptr};
  // zibel-idle's environment, its own ZIBEL_OUTPUT (a caller's, say) replaced by the saver's.
  constexpr char kVariable[] = "ZIBEL_OUTPUT=";
  std::string named = kVariable + output_;
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kVariable, sizeof kVariable - 1) != 0) env.push_back(*entry);
  }
  if (!output_.empty()) env.push_back(named.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path_.c_str(), nullptr, &attributes, argv, env.data());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return SaverEnd{SaverEnd::Kind::kNotStarted, error};
  pid_ = pid;
  return std::nullopt;
}

void SaverProcess::Terminate() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

void SaverProcess::Kill() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

std::optional<SaverEnd> SaverProcess::Reap() {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(pid_, &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return std::nullopt;
  pid_ = 0;
  if (ended < 0) return SaverEnd{SaverEnd::Kind::kExited, 0};  // not ours to reap any more
  if (WIFSIGNALED(status)) return SaverEnd{SaverEnd::Kind::kSignaled, WTERMSIG(status)};
  return SaverEnd{SaverEnd::Kind::kExited, WEXITSTATUS(status)};
}

}  // namespace zibel::idle
