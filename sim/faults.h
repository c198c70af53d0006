// Faults the simulated loader can be told to make: which request they hit, what they do,
// their text form on the command line, and the table that picks one for a request.
#pragma once
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace teldo::sim {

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
    // A hostile target: `delayMs` after the reply, an extra AA 55 <next page> 00, and the
    // next frame for that page is then ignored (nothing programmed, no reply).
    ExtraReply,
};

const char* faultKindName(FaultKind kind);

struct Fault {
    RequestKind request = RequestKind::PageWrite;
    int address = -1;  // the request's address; -1 matches any
    int attempt = 0;   // 1 = first request for that address, ...; 0 matches every attempt
    FaultKind kind = FaultKind::NoReply;
    std::uint8_t status = 0;  // for FaultKind::Status
    int delayMs = 0;          // for FaultKind::ExtraReply
};

// Parses "ADDR:ATTEMPT:KIND" (ADDR hex or *, ATTEMPT a number or *, KIND one of status=N,
// noreply, header, address, noise, split, late, vanish, extra=MS). false with a message on error.
bool parseFault(const std::string& text, RequestKind request, Fault& fault, std::string& error);

// The faults in force, changed from any thread, and the random ones: `rate` is the chance
// of a fault per page write (0 to 1), drawn from a generator seeded with `seed`.
class FaultTable {
public:
    // kinds: what a random fault is drawn from; empty: every kind listed in pick() but a
    // late reply, which is drawn only when named here.
    FaultTable(std::vector<Fault> faults, std::uint32_t seed, double rate,
               std::vector<FaultKind> kinds = {});
    void add(const Fault& fault);
    void clear();
    // The first listed fault that matches, else perhaps a random one (page writes only).
    // Called by the loader alone: the generator is not shared.
    bool pick(RequestKind kind, std::uint16_t address, int attempt, Fault& fault);
private:
    std::mutex mutex_;
    std::vector<Fault> faults_;
    std::mt19937 random_;
    double rate_;
    std::vector<FaultKind> kinds_;
};

}  // namespace teldo::sim
