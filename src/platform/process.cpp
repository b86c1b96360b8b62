#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace qz::platform {

namespace {

// Marks every descriptor from 3 up close-on-exec. Only async-signal-safe calls: this runs
// between fork and exec in a process that may have had other threads.
void CloseInheritedOnExec(int maxFd) {
  if (close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < maxFd; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

bool StartNewInstance(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args{"wait"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return StartProcess("/proc/self/exe", args);
}

bool StartProcess(const std::filesystem::path& executable, const std::vector<std::string>& args) {
  // Everything the children need is built before fork: after it, only async-signal-safe
  // calls are allowed.
  std::error_code ec;
  std::filesystem::path name = std::filesystem::read_symlink(executable, ec);
  if (ec) name = executable;
  const std::string program = name.string();
  const std::string path = executable.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int maxFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;

  // Two forks: the middle child exits at once, so the new program is adopted by init and
  // outlives us. It stays in our process group, so a Ctrl-C or a stop of the group that
  // started the node also reaches its successor.
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    const pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    CloseInheritedOnExec(maxFd);
    execv(path.c_str(), argv.data());
    const int err = errno;
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  const bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return forked && n == 0;
}

void TakeFileSizeLimitAsWriteError() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qz::platform
