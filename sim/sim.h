// hc908-sim as a library: a simulated 68HC908 target with its resident serial loader
// (sim/loader.h says how it behaves), on a pseudo-terminal, a real tty or a TCP socket,
// run on its own thread.
//
// A new connection is answered again only after a reset: reset() (the command's SIGUSR1 or
// a line on stdin), `autoReset`, or, on TCP, a new client. With `listenMs` a handshake is
// answered only within that time of a reset (start() is one). The information block
// (0x1F00-0x1FFF) is part of the flash model and is written from `infoId` and `infoText`.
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
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/flash.h"
#include "sim/loader.h"

namespace teldo::sim {

constexpr int kRecordCapacity = 16384;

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
    // The kinds a random fault is drawn from; empty: every kind --fault-rate lists.
    std::vector<FaultKind> randomKinds;
    int lateReplyMs = kLateReplyMs;
    int listenMs = 0;  // the loader's listening time after a reset; 0: for ever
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
    // The information block as Flash::writeInfoBlock says (the constructor writes it).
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
