// Starting kavri on POSIX systems: fork and exec with pipes, polled from one thread.
#include "support/TestRun.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kavri::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }
}

} // namespace

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavri-test-XXXXXX").string();
  check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

RunResult runKavri(const TempFolder& folder, const RunOptions& options) {
  int in[2], out[2], err[2];
  check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0,
        "pipe");
  // The command line is made before the fork: the child only calls what is safe after it.
  const char* program = KAVRI_EXECUTABLE;
  std::vector<char*> argv;
  for (const std::string& word : options.launcher) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(const_cast<char*>(program));
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t child = ::fork();
  check(child >= 0, "fork");
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (options.closeStandardOutput) {
      ::close(STDOUT_FILENO);
    }
    // A test runner may ignore or block signals; kavri starts as from a shell.
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP}) {
      ::signal(signal, SIG_DFL);
    }
    for (int signal : options.ignoredSignals) {
      ::signal(signal, SIG_IGN);
    }
    for (const std::string& entry : options.environment) {
      ::putenv(const_cast<char*>(entry.c_str())); // the child's own copy, kept until exec
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder.path().c_str()) != 0) {
      ::_exit(127);
    }
    if (options.launcher.empty()) {
      ::execv(program, argv.data());
    } else {
      ::execvp(argv[0], argv.data());
    }
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (options.outputReaderGoesAway) {
    ::close(out[0]);
    out[0] = -1;
  }

  // Standard input is written as kavri reads it, so a run that stops early never blocks us.
  RunResult result;
  std::string input = options.input;
  bool keepInputOpen = options.keepInputOpen;
  std::size_t written = 0;
  int inFd = in[1];
  if (input.empty() && !keepInputOpen) {
    ::close(inFd);
    inFd = -1;
  }
  bool signalled = false;
  int idle = 0; // polls of 10 ms that found nothing, while `signalWhen` is asked
  struct sigaction ignorePipe {};
  ignorePipe.sa_handler = SIG_IGN;
  struct sigaction previousPipe {};
  ::sigaction(SIGPIPE, &ignorePipe, &previousPipe);
  while (out[0] >= 0 || err[0] >= 0) {
    pollfd fds[3];
    int count = 0;
    int outIndex = -1, errIndex = -1, inIndex = -1;
    if (out[0] >= 0) {
      outIndex = count;
      fds[count++] = {out[0], POLLIN, 0};
    }
    if (err[0] >= 0) {
      errIndex = count;
      fds[count++] = {err[0], POLLIN, 0};
    }
    if (inFd >= 0 && written < input.size()) {
      inIndex = count;
      fds[count++] = {inFd, POLLOUT, 0};
    }
    const int ready = ::poll(fds, static_cast<nfds_t>(count), options.signalWhen ? 10 : 30000);
    if (ready < 0 || (ready == 0 && (!options.signalWhen || ++idle > 3000))) {
      ::kill(child, SIGKILL); // a run that hangs fails its test instead of the whole suite
      break;
    }
    if (!signalled && options.signalWhen && options.signalWhen()) {
      signalled = true;
      ::kill(child, options.signal);
    }
    char buffer[65536];
    if (outIndex >= 0 && fds[outIndex].revents != 0) {
      ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) {
        ::close(out[0]);
        out[0] = -1;
      } else {
        result.out.append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (errIndex >= 0 && fds[errIndex].revents != 0) {
      ssize_t got = ::read(err[0], buffer, sizeof buffer);
      if (got <= 0) {
        ::close(err[0]);
        err[0] = -1;
      } else {
        result.err.append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (inIndex >= 0 && fds[inIndex].revents != 0) {
      ssize_t put = ::write(inFd, input.data() + written, input.size() - written);
      if (put < 0) {
        written = input.size(); // kavri went away before reading everything
      } else {
        written += static_cast<std::size_t>(put);
      }
      if (written == input.size() && !keepInputOpen) {
        ::close(inFd);
        inFd = -1;
      }
    }
    if (!signalled && !options.signalWhenOutputHas.empty() &&
        result.out.find(options.signalWhenOutputHas) != std::string::npos) {
      signalled = true;
      ::kill(child, options.signal);
      if (!options.inputAfterSignal.empty() && inFd >= 0) {
        // Time for a notice that were taken to end the run first; one that is ignored never
        // comes, and the run reads on.
        ::usleep(200 * 1000);
        input += options.inputAfterSignal;
        keepInputOpen = false;
      }
    }
  }
  if (inFd >= 0) {
    ::close(inFd);
  }
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

FullDisk::FullDisk() {
  if (::geteuid() != 0) {
    skipReason_ = "mounting a small tmpfs needs the superuser";
    return;
  }
  const std::string command = "mount -t tmpfs -o size=16k kavri-full '" + path() + "' 2>/dev/null";
  mounted_ = std::system(command.c_str()) == 0;
  if (!mounted_) {
    skipReason_ = "this system does not let the tests mount a tmpfs";
  }
}

void FullDisk::unmount() {
  if (mounted_) {
    (void)std::system(("umount '" + path() + "'").c_str()); // the folder goes with the test
    mounted_ = false;
  }
}

} // namespace kavri::test
