// A forked child process for tests of what several processes share: the child runs a
// function and exits with its answer; it can tell the parent that it reached a point
// (Ready) and wait there until the parent lets it go on (Go) or kills it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kelv::testing {

class ChildProcess {
  public:
    // Starts the child. `body` runs in it; its answer is the child's exit status.
    explicit ChildProcess(const std::function<int(ChildProcess&)>& body) {
        if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(to_parent_[0]);
            close(to_child_[1]);
            int code = body(*this);
            _exit(code);
        }
        close(to_parent_[1]);
        close(to_child_[0]);
        to_parent_[1] = to_child_[0] = -1;
    }
    ~ChildProcess() {
        if (pid_ > 0 && !reaped_) Kill();
        for (int fd : {to_parent_[0], to_parent_[1], to_child_[0], to_child_[1]})
            if (fd >= 0) close(fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // In the child: tells the parent it got here, then (with `wait`) waits for Go.
    void Ready(bool wait = true) {
        char c = 'r';
        (void)!write(to_parent_[1], &c, 1);
        if (wait) (void)!read(to_child_[0], &c, 1);
    }
    // In the parent: waits up to `ms` for the child's Ready; false when it exited or
    // timed out first.
    bool WaitReady(int ms = 10000) {
        pollfd p{to_parent_[0], POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return false;
        char c = 0;
        return read(to_parent_[0], &c, 1) == 1;
    }
    // In the parent: lets a waiting child go on.
    void Go() {
        char c = 'g';
        (void)!write(to_child_[1], &c, 1);
    }
    // In the parent: kill -9 and reap.
    void Kill() {
        if (pid_ <= 0 || reaped_) return;
        kill(pid_, SIGKILL);
        int status = 0;
        (void)waitpid(pid_, &status, 0);
        reaped_ = true;
        status_ = status;
    }
    // In the parent: waits for the child's end; its exit status, or -1 when it did not
    // exit normally (killed).
    int Wait() {
        if (!reaped_ && pid_ > 0) {
            int status = 0;
            (void)waitpid(pid_, &status, 0);
            reaped_ = true;
            status_ = status;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // Whether the child was ended by a signal (killed, or killed itself).
    bool Signalled() {
        (void)Wait();
        return WIFSIGNALED(status_);
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int to_parent_[2] = {-1, -1};
    int to_child_[2] = {-1, -1};
};

}  // namespace kelv::testing
