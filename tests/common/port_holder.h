// Another program that has a device open: /bin/sleep started with the device on fd 3,
// as a terminal program or ModemManager would hold it. With a pty master it also holds
// the far end of that pseudo-terminal (fd 4 or 5), as a simulated target does.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>

extern char** environ;

namespace teldo::test {

class PortHolderProcess {
public:
    explicit PortHolderProcess(const std::string& device, int master = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The master first: the device's open onto fd 3 could otherwise replace it.
        if (master >= 0) posix_spawn_file_actions_adddup2(&actions, master, master == 4 ? 5 : 4);
        posix_spawn_file_actions_addopen(&actions, 3, device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
        char sleep[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {sleep, seconds, nullptr};
        if (posix_spawn(&pid_, "/bin/sleep", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Bounded: the child has its descriptor once /proc shows it.
        const std::string fd3 = "/proc/" + std::to_string(pid_) + "/fd/3";
        for (int i = 0; pid_ > 0 && i < 500 && access(fd3.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PortHolderProcess() { stop(); }
    PortHolderProcess(const PortHolderProcess&) = delete;
    PortHolderProcess& operator=(const PortHolderProcess&) = delete;

    bool ok() const { return pid_ > 0 && access(("/proc/" + std::to_string(pid_) + "/fd/3").c_str(), F_OK) == 0; }
    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A pid that no process has now: a child that has ended and been reaped.
inline pid_t deadPid() {
    pid_t pid = -1;
    char name[] = "true";
    char* argv[] = {name, nullptr};
    if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return -1;
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace teldo::test
