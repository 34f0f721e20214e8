// qarlent-bench-measure: runs one command and reports its wall time, CPU
// time and peak memory, as bench/run.sh needs them on any machine.
//   qarlent-bench-measure INPUT OUTPUT COMMAND [ARGS...]
// Standard input comes from INPUT and standard output goes to OUTPUT (each
// may be /dev/null). Prints one line to standard error:
//   wall_seconds user_seconds system_seconds max_rss_kib exit_status
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  const int input = open(argv[1], O_RDONLY);
  const int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input < 0 || output < 0) {
    std::perror("qarlent-bench-measure");
    return 2;
  }
  const double start = now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(input, 0);
    dup2(output, 1);
    close(input);
    close(output);
    execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
    std::perror("qarlent-bench-measure");
    return 2;
  }
  const double wall = now() - start;
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(stderr, "%.6f %.6f %.6f %ld %d\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
               usage.ru_maxrss, exit_status);
  return 0;
}
