// SPDX-License-Identifier: BSD-3-Clause
// Runs a piece of a test in a child process whose address space is bounded,
// as a user's memory limit (ulimit -v, prlimit --as) bounds a host process:
// allocations beyond it fail there and nowhere else. POSIX only, and not
// under AddressSanitizer, which reserves address space of its own; the
// callers skip the test where addressLimitsWork() says no.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#if !defined(_WIN32)
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace winnow::testhost {

inline bool addressLimitsWork() {
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

// What a child run gave: body's text, and by how many bytes the child's
// peak address space grew while body ran.
struct ChildOutcome {
  std::string text;
  std::size_t peakGrowth = 0;
};

namespace detail {
#if !defined(_WIN32)
// The process's peak and current address space, in bytes (VmPeak, VmSize).
inline void addressSpace(std::size_t& peak, std::size_t& size) {
  peak = size = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long kb = 0;
      if (std::sscanf(line, "VmPeak: %lu kB", &kb) == 1) peak = kb * std::size_t{1024};
      if (std::sscanf(line, "VmSize: %lu kB", &kb) == 1) size = kb * std::size_t{1024};
    }
    std::fclose(f);
  }
}
#endif
}  // namespace detail

// Runs body in a forked child whose address space may grow by headroom
// bytes beyond its size at the start (0: no limit). The text body returns
// comes back (up to 4000 bytes); a child that ends otherwise gives a text
// saying how.
inline ChildOutcome inChildProcess(std::size_t headroom, const std::function<std::string()>& body) {
  ChildOutcome out;
#if defined(_WIN32)
  (void)headroom;
  (void)body;
  out.text = "(no child processes here)";
#else
  int fds[2];
  if (pipe(fds) != 0) return {"(no pipe)", 0};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {"(no fork)", 0};
  if (pid == 0) {
    close(fds[0]);
#if defined(M_ARENA_MAX)
    // One malloc arena for every thread: each further arena reserves 64 MB
    // of address space, and how many the threads of body make depends on
    // how they happen to run, so growth measured in one child would not
    // bound the next.
    mallopt(M_ARENA_MAX, 1);
#endif
    std::size_t peak = 0, size = 0;
    detail::addressSpace(peak, size);
    if (headroom) {
      const rlimit limit{static_cast<rlim_t>(size + headroom), static_cast<rlim_t>(size + headroom)};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::string text = body();
    std::size_t peakAfter = 0;
    detail::addressSpace(peakAfter, size);
    const std::string message = std::to_string(peakAfter > peak ? peakAfter - peak : 0) + " " + text.substr(0, 4000);
    const ssize_t written = write(fds[1], message.data(), message.size());
    _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string message;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.text = "(child ended with status " + std::to_string(status) + ")";
    return out;
  }
  const std::size_t space = message.find(' ');
  out.peakGrowth = std::stoull(message.substr(0, space));
  out.text = space == std::string::npos ? "" : message.substr(space + 1);
#endif
  return out;
}

}  // namespace winnow::testhost
