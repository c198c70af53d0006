// The simulator's side of the wire: a pseudo-terminal, a real tty or one TCP client at a
// time. Incoming bytes are stamped with the time their last bit would have arrived on a
// wire; outgoing bytes are written once they are due. On a pseudo-terminal or TCP every
// byte takes 10 bit times; a real tty paces itself. Used by one thread at a time.
#pragma once
#include <string>

#include "link/port_access.h"
#include "sim/ring.h"

namespace teldo::sim {

class Line {
public:
    static constexpr int kInputCapacity = 8192;
    using Input = Ring<TimedByte, kInputCapacity>;
    enum class Kind : std::uint8_t { None, Pty, Device, Tcp };

    explicit Line(int baud);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // One of these, once; `path` is then the slave path, the device or "127.0.0.1:PORT".
    bool openPseudoTerminal(std::string& path, std::string& error);
    // A tty is held as the programs hold theirs (port_access.h): refused when another
    // program has it, and given back whole at close.
    bool openDevice(const std::string& device, std::string& error);
    bool listenTcp(int port, std::string& path, std::string& error);

    Kind kind() const { return kind_; }
    bool open() const { return kind_ != Kind::None; }
    bool paced() const { return pace_ != 0; }  // false on a real tty
    int tcpPort() const { return tcpPort_; }
    // The descriptors to poll: the line (-1 while TCP waits for a client) and the listener.
    int fd() const { return fd_; }
    int listenFd() const { return listenFd_; }
    bool waitingToWrite() const { return waitWritable_; }  // the line took no more bytes
    void writable() { waitWritable_ = false; }              // try again (polled, or reset)

    // Bytes read from `now` on arrive no earlier than `now`.
    void begin(Nanos now) { lastArrival_ = now; }
    // Reads what the line has; false when it failed or the TCP client left.
    bool read(Nanos now);
    Input& input() { return input_; }
    // Writes the bytes of `output` that are due by `now`; false when the line failed.
    // `wrote` tells whether any left.
    bool write(ReplyBytes& output, Nanos now, bool& wrote);

    // Takes a waiting TCP client, if none is connected; true when one was taken.
    bool acceptClient();
    void dropClient();
    // Forgets unread input (a new client).
    void clearInput(Nanos now);
    void close();

private:
    Kind kind_ = Kind::None;
    int fd_ = -1;        // pty master, tty or TCP client
    int slaveFd_ = -1;   // held so the master never sees a hang-up
    ExclusivePort device_;  // a real tty's claim; fd_ is its descriptor then
    int listenFd_ = -1;
    int tcpPort_ = 0;
    int baud_;
    Nanos pace_ = 0;     // a character time where the line does not pace itself, else 0
    Nanos charTime_;
    Input input_;
    Nanos lastArrival_ = 0;
    bool waitWritable_ = false;
};

}  // namespace teldo::sim
