// Runs the dravosorbel program as a child process for the tests: arguments in, exit
// code and the two output streams back, with standard input from a text, from /dev/null
// or from a descriptor (a pseudo-terminal). Stopped by its process id.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dravo::cmd::testing {

struct Outcome {
  int code = -1;  // the exit status, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

class Child {
 public:
  // `stdin_fd` >= 0: that descriptor; otherwise `input` through a pipe (empty: at once
  // at its end). A non-empty `cwd` is the child's working directory.
  Child(const std::vector<std::string>& args, const std::string& input = "", int stdin_fd = -1,
        const std::string& cwd = "") {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(stdin_fd >= 0 ? stdin_fd : in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (stdin_fd >= 0) setsid();
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<std::string> a = {DRAVOSORBEL_BIN};
      a.insert(a.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty()) {
      ssize_t n = write(in[1], input.data(), input.size());
      (void)n;
    }
    close(in[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until standard error holds `text` or the time is up.
  bool WaitForErr(const std::string& text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (result_.err.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) {
        return result_.err.find(text) != std::string::npos;
      }
    }
    return true;
  }

  // Reads everything and waits for the exit; a child still running after `limit` is
  // killed (and its code is -1).
  Outcome Finish(std::chrono::milliseconds limit = std::chrono::seconds(90)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (out_ >= 0 || err_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      Pump(static_cast<int>(left.count()));
    }
    if (pid_ > 0) {
      if (out_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      reaped_ = true;
      result_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result_;
  }

  pid_t pid() const { return pid_; }

 private:
  // One poll round; false when nothing is left to read.
  bool Pump(int timeout_ms) {
    pollfd fds[2];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (n == 0) return false;
    if (poll(fds, n, timeout_ms) <= 0) return true;
    for (int i = 0; i < n; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_;
      if (got <= 0) {
        close(fds[i].fd);
        (is_out ? out_ : err_) = -1;
        continue;
      }
      (is_out ? result_.out : result_.err).append(buf, static_cast<size_t>(got));
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  Outcome result_;
};

inline Outcome RunTool(const std::vector<std::string>& args, const std::string& input = "",
                       const std::string& cwd = "") {
  Child c(args, input, -1, cwd);
  return c.Finish();
}

}  // namespace dravo::cmd::testing
