/*
 * SIGINT, SIGTERM and SIGHUP are held back from normal delivery and read from a signalfd, which
 * wait() polls with a time limit.
 */
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tools/flash/console_platform.h"

namespace teldo::flash {

// The signals arrive on this thread through a descriptor; the run threads inherit the mask
// when they start after this.
InterruptWatch::InterruptWatch() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    // An unblocked signal would still take its default action and end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

InterruptWatch::~InterruptWatch() {
    if (fd_ >= 0) close(fd_);
}

bool InterruptWatch::wait(int ms) {
    if (fd_ < 0) {
        // Sleeping keeps a loop around wait() from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) return false;
    bool interrupted = false;
    // Reads until the non-blocking descriptor is empty, so signals pending together count as one
    // interrupt.
    signalfd_siginfo info{};
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) interrupted = true;
    return interrupted;
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int stderrColumns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace teldo::flash
