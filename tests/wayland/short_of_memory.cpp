// zibel-short-of-memory: runs a program as on a machine short of memory for large shared
// buffers: every fallocate() of more than BYTES bytes fails with ENOSPC, as tmpfs and memfd
// fail it when the pages cannot be had; everything else runs as usual.
//
// usage: zibel-short-of-memory BYTES PROGRAM [ARGUMENTS...]
// The refusal is a seccomp filter on the system call itself (the kernel's own error, whatever
// calls it: posix_fallocate or a library), installed with no_new_privs for this process and
// everything it starts, and then PROGRAM runs in its place (execvp).
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "zibel-short-of-memory knows the system call numbers of x86-64 and arm64 only"
#endif

// fallocate(fd, mode, offset, len): its fourth argument, in two 32-bit halves (little-endian).
constexpr std::uint32_t kLenLow = offsetof(seccomp_data, args) + 3 * sizeof(std::uint64_t);
constexpr std::uint32_t kLenHigh = kLenLow + sizeof(std::uint32_t);

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long bytes = argc >= 3 ? std::strtoull(argv[1], &end, 10) : 0;
  if (argc < 3 || end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "usage: zibel-short-of-memory BYTES PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const auto high = static_cast<std::uint32_t>(bytes >> 32), low = static_cast<std::uint32_t>(bytes);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fallocate, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // len > bytes, as unsigned 64-bit numbers: the high halves first, then the low ones.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kLenHigh),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, high, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kLenLow),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, low, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSPC & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
    std::fprintf(stderr, "zibel-short-of-memory: cannot install the filter: %s\n", std::strerror(errno));
    return 1;
  }
  execvp(argv[2], argv + 2);
  std::fprintf(stderr, "zibel-short-of-memory: cannot run %s: %s\n", argv[2], std::strerror(errno));
  return 127;
}
