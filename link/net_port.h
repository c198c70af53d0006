// Serial ports across a network, behind the same SerialPort as a tty:
//   socket://HOST:PORT    raw TCP (TCP_NODELAY): the bytes are the line's bytes; there are
//                         no modem lines and no rate (the far end has them)
//   rfc2217://HOST:PORT   Telnet with COM-PORT-OPTION (RFC 2217), as ser2net's
//                         telnet(rfc2217) accepter speaks it: the rate, the format and no
//                         flow control are set at the far end, DTR and RTS go there too,
//                         and 0xFF data bytes are escaped both ways
// No lock file: the port's other users are the far end's business. A connection the far
// end drops reads as the end of a vanished device (EIO).
//
// Threads: as SerialPort: connect and close on one thread, decode on the reader only;
// the bytes to send (data and answers alike) leave under the port's write lock.
#pragma once
#include <cstdint>

#include "link/serial_termios2.h"

namespace teldo {

enum class NetScheme : std::uint8_t { None, Socket, Rfc2217 };

// What a port name is: a network port when it starts with socket:// or rfc2217:// (any case).
NetScheme netScheme(const char* name);

// Bytes a send may grow to: every data byte 0xFF doubled.
constexpr int netEscapedSize(int count) { return 2 * count; }

constexpr int kConnectTimeoutMs = 5000;   // a far end that does not answer at all
constexpr int kRfc2217AnswerMs = 2000;    // for the far end to confirm the rate

class NetPort {
public:
    NetPort() = default;
    ~NetPort() { close(); }
    NetPort(const NetPort&) = delete;
    NetPort& operator=(const NetPort&) = delete;

    // Resolves and connects (at most kConnectTimeoutMs); 0 or the error code. The socket is
    // left non-blocking.
    int connect(const char* name);
    int fd() const { return fd_; }
    NetScheme scheme() const { return scheme_; }
    // RFC 2217: asks for the rate, the format (formatFlags as the tty's) and no flow control,
    // drops DTR and RTS as a tty's open does, and waits for the far end's answer to the rate;
    // actualRate is the rate it reports. Raw TCP: nothing to do, actualRate = rate.
    int configure(std::uint8_t formatFlags, int rate, int& actualRate);
    // The same for a line format (the console program's UART); asked again, only the line
    // settings go.
    int configure(const LineFormat& format, int rate, int& actualRate);
    // RFC 2217's SET-CONTROL for DTR (kDtrLine) or RTS; raw TCP has none and takes it as done.
    int setModemLine(int which, bool raised);
    // 0, or the error of the close.
    int close();

    // Acknowledges what came at once instead of with the next send (up to 40 ms later): a far
    // end that holds small packets until then (Nagle) would hold every reply's tail.
    void acknowledgeNow() const;
    // Bytes just read from the socket, turned into line bytes in place; returns how many.
    // Telnet commands and answers are taken out; answers to them wait in pendingReply().
    int decode(std::uint8_t* bytes, int count);
    // data[0..count) as they go on the socket into out (netEscapedSize(count) bytes);
    // returns the length.
    int encode(const std::uint8_t* data, int count, std::uint8_t* out) const;
    // Telnet answers decode() owes the far end (sent by the port under its write lock).
    const std::uint8_t* pendingReply() const { return reply_; }
    int pendingReplyLength() const { return replyLength_; }
    void replySent() { replyLength_ = 0; }

private:
    enum class Telnet : std::uint8_t { Data, Command, Option, Sub, SubCommand };

    void answerOption(std::uint8_t verb, std::uint8_t option);
    void subnegotiation();
    void queueReply(const std::uint8_t* bytes, int count);
    int sendAll(const std::uint8_t* bytes, int count);
    int sendComPortOption(std::uint8_t command, const std::uint8_t* value, int length);

    int fd_ = -1;
    NetScheme scheme_ = NetScheme::None;
    Telnet state_ = Telnet::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t sub_[16] = {};  // a subnegotiation's bytes (COM-PORT-OPTION answers are short)
    int subLength_ = 0;
    bool weWill_[256] = {};   // options we have agreed to (WILL)
    bool theyWill_[256] = {};  // options they have agreed to (we said DO)
    std::uint8_t reply_[64] = {};
    int replyLength_ = 0;
    int answeredRate_ = 0;  // the far end's SET-BAUDRATE answer; 0 before it
};

}  // namespace teldo
