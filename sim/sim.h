// hc908-sim as a library: a simulated 68HC908 target with its resident serial loader,
// on a pseudo-terminal, a real tty or a TCP socket, run on its own thread.
//
// The loader, as this simulator builds it:
// - After a reset it counts handshake request bytes (other bytes are ignored); after
//   `answerAfter` complete requests of four bytes it sends the four answer bytes and takes
//   frames from then on. A new connection is answered again only after a reset: reset()
//   (the command's SIGUSR1 or a line on stdin), `autoReset` (a handshake request seen
//   between frames counts as a reset), or, on TCP, a new client.
// - 55 AA hi lo c, with hi:lo 0x1F00 or 0x1F80 and c their block-read checksum, is a block
//   read when no further byte follows within kBlockReadQuietChars character times plus
//   kBlockReadQuietMs; anything else starting 55 AA is a 133-byte page write (page 62's first
//   data byte may well be 0x1F).
// - A page write with a bad checksum gets status 1. A good one gets status 2 when its
//   address is not the start of a page, lies below 0x1000 (RAM and registers) or inside the
//   loader's own area 0xFE00-0xFF7F; otherwise the page is erased and programmed (status 0).
// - A frame that stops for kFrameTimeoutMs after its address arrived gets status 3.
// - A block reply carries 128 bytes of the flash model and, as its final byte, the
//   checksum of address and data.
// - The information block (0x1F00-0x1FFF) is part of the flash model: 0x1F00 and 0x1F01
//   hold `infoId`, 0x1F02 a zero; 0x1F80 holds `infoText`, zero-terminated; the rest 0xFF.
//
// Pacing: on a pseudo-terminal or TCP every byte takes 10 bit times in both directions; a
// byte counts as received when its last bit would have arrived on a wire, and reply bytes
// leave when they would have been sent in full. A real tty paces itself.
//
// Threads: every member may be called from any thread; the loop runs on its own thread
// between start() and stop() (or until the line vanishes). The Events callbacks run on the
// loop thread and must not call back into the Simulator. Nothing here prints or exits;
// failures come back as false with a message in the error text.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace teldo::sim {

constexpr int kFlashSize = 0x10000;
constexpr int kFlashPageSize = 128;
constexpr int kFlashPages = kFlashSize / kFlashPageSize;
constexpr int kBlockReadQuietChars = 3;
constexpr int kBlockReadQuietMs = 10;
constexpr int kFrameTimeoutMs = 100;
constexpr int kSplitPauseMs = 200;   // pause inside a split reply
constexpr int kLateReplyMs = 6000;   // beyond the PC's limit of 500 waits of 10 ms
constexpr int kRecordCapacity = 16384;

enum class RequestKind : std::uint8_t { PageWrite, BlockRead };

enum class FaultKind : std::uint8_t {
    Status,        // reply with `status` instead; the page is programmed only when it is 0
    NoReply,       // the request is lost: nothing programmed, no reply
    WrongHeader,   // reply starts AA 5A
    WrongAddress,  // reply names the address + 0x80
    Noise,         // four noise bytes (never 0xAA) before the reply
    SplitReply,    // a pause of kSplitPauseMs after the reply's first two bytes
    LateReply,     // the reply leaves Options::lateReplyMs after the request
    Vanish,        // the line closes (pseudo-terminal, tty or TCP client) instead of a reply
};

const char* faultKindName(FaultKind kind);

struct Fault {
    RequestKind request = RequestKind::PageWrite;
    int address = -1;  // the request's address; -1 matches any
    int attempt = 0;   // 1 = first request for that address, ...; 0 matches every attempt
    FaultKind kind = FaultKind::NoReply;
    std::uint8_t status = 0;  // for FaultKind::Status
};

// Parses "ADDR:ATTEMPT:KIND" (ADDR hex or *, ATTEMPT a number or *, KIND one of status=N,
// noreply, header, address, noise, split, late, vanish). false with a message on error.
bool parseFault(const std::string& text, RequestKind request, Fault& fault, std::string& error);

struct Options {
    int baud = 38400;
    int answerAfter = 1;  // handshake requests to ignore-and-count before answering (>= 1)
    bool autoReset = false;
    int programMs = 0;    // extra time before the reply of a programmed page
    std::uint8_t infoId = 0x41;
    std::string infoText = "hc908-sim 68HC908 loader";
    std::vector<Fault> faults;
    std::uint32_t seed = 1;
    double faultRate = 0.0;  // chance of a random fault per page write (0 to 1)
    int lateReplyMs = kLateReplyMs;
};

struct RequestRecord {
    RequestKind kind = RequestKind::PageWrite;
    std::uint16_t address = 0;
    bool checksumOk = false;
    bool complete = true;     // false: the frame timed out on the target
    int attempt = 0;          // how many requests of this kind for this address so far
    int status = -1;          // status sent in the reply; -1 for none or a block reply
    bool faulted = false;
    FaultKind fault = FaultKind::NoReply;  // valid when faulted
    double time = 0.0;        // seconds since start(), when its last byte arrived
};

struct Stats {
    int handshakes = 0;        // handshake answers sent
    int requests = 0;          // requests seen (records beyond kRecordCapacity included)
    int pagesProgrammed = 0;   // accepted page writes
    double firstRequest = -1;  // seconds since start(); -1 before any request
    double lastReply = -1;     // when the last reply byte left
};

class Events {
public:
    virtual void requestSeen(const RequestRecord& record) { (void)record; }
    virtual void handshakeAnswered() {}
    virtual void lineClosed() {}  // the line vanished or failed; the loop has ended
protected:
    ~Events() = default;
};

class Loop;

class Simulator {
public:
    explicit Simulator(Options options = {});
    ~Simulator();  // stops the loop and closes the line
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // One line, before start(). linePath() is then the pseudo-terminal's slave path, the
    // device path, or "127.0.0.1:PORT" (port 0 picks a free port).
    bool openPseudoTerminal(std::string& error);
    bool openDevice(const std::string& path, std::string& error);
    bool listenTcp(int port, std::string& error);
    std::string linePath() const;
    int tcpPort() const;

    void setEvents(Events* events);  // before start()
    bool start(std::string& error);
    void stop();
    bool running() const;

    // The loader answers the next handshake (the reset button).
    void reset();
    void addFault(const Fault& fault);
    void clearFaults();

    // The flash model (65,536 bytes) and which pages were programmed since start.
    std::vector<std::uint8_t> flash() const;
    std::vector<bool> programmedPages() const;
    void setFlash(const std::vector<std::uint8_t>& bytes);  // must hold kFlashSize bytes
    // The information block as described above (the constructor writes it from Options).
    void writeInfoBlock(std::uint8_t id, const std::string& text);
    bool loadFlash(const std::string& path, std::string& error);
    bool saveFlash(const std::string& path, std::string& error) const;
    // S1 records of every programmed page (16 bytes a record), then S9.
    bool writeS19(const std::string& path, std::string& error) const;

    std::vector<RequestRecord> requests() const;
    Stats stats() const;
    // Waits until at least `count` requests were seen or the loop ended; false on time-out.
    bool waitForRequests(int count, int timeoutMs) const;

private:
    std::unique_ptr<Loop> loop_;
};

}  // namespace teldo::sim
