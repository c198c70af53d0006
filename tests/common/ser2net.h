// Debian's ser2net as a test's remote serial port: a telnet(rfc2217) accepter on a free
// loopback port, its connector the given tty (a simulator's pseudo-terminal). Stopped with
// the object.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/common/temp_dir.h"
#include "tools/process.h"

namespace teldo::test {

constexpr char kSer2net[] = "/usr/sbin/ser2net";

class Ser2net {
public:
    Ser2net(const std::string& device, int baud) : port_(freeLoopbackPort()) {
        const std::string at = "  accepter: telnet(rfc2217),tcp,127.0.0.1," + std::to_string(port_);
        const std::string to = "  connector: serialdev," + device + "," + std::to_string(baud) + "n81,local";
        // chardelay off: ser2net would otherwise hold each reply for a few character times.
        child_ = std::make_unique<reliability::ChildProcess>(std::vector<std::string>{
            kSer2net, "-n", "-u", "-P", dir_.path("ser2net.pid"), "-Y", "connection: &target", "-Y", at, "-Y", to,
            "-Y", "  options:", "-Y", "    chardelay: false"});
        ready_ = child_->started() && awaitListening();
    }
    ~Ser2net() {
        if (child_ == nullptr) return;
        child_->signal(SIGTERM);
        std::string out, err;
        child_->finish(out, err, 5000);
    }
    bool ready() const { return ready_; }
    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }
    static int freeLoopbackPort() {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(fd);
        return port;
    }
    // Up once its accepter answers; a probe that connects and leaves again.
    bool awaitListening() const {
        for (int waited = 0; waited < 10000; waited += 20) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = loopback(port_);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempDir dir_;
    int port_;
    std::unique_ptr<reliability::ChildProcess> child_;
    bool ready_ = false;
};

}  // namespace teldo::test
