// The receive thread fed byte streams over a real port while connected (and, when the input
// asks, through a fresh handshake first). After any stream, a posted request must go out
// unchanged and a well-formed reply sent after it must reach the reply slot: whatever came
// before, the parser never stays stuck or out of step.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "fuzz/fuzz_check.h"
#include "fuzz/pty_line.h"
#include "link/serial.h"

using teldo::fuzz::require;

namespace {

constexpr int kRate = 115200;
constexpr int kLimitMs = 3000;
// Completes any partial reply (a block reply needs 131 more bytes at most); never 0xAA.
constexpr std::size_t kFillerLength = 140;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

template <typename Done>
bool waitFor(Done done) {
    for (int i = 0; i < kLimitMs; ++i) {
        if (done()) return true;
        pause(1);
    }
    return done();
}

class Connection {
public:
    Connection() { connect(teldo::ReplyMode::Status, nullptr, 0); }

    // A fresh connection in this mode, the handshake phase fed `noise` first.
    void connect(teldo::ReplyMode mode, const uint8_t* noise, std::size_t count) {
        if (link.portHeld()) link.StopReader();
        replies.set(mode);
        require(link.OpenPort(1, teldo::kFormat8N1, kRate), "open the line");
        link.StartReader();
        link.setLinkState(teldo::LinkState::AwaitingTarget);
        if (count > 0) line.send(noise, count);
        line.send(teldo::kHandshakeAnswer, teldo::kHandshakeLength);
        require(waitFor([&] { return link.linkState() == teldo::LinkState::Connected; }),
                "four answer bytes did not connect");
        block = mode == teldo::ReplyMode::Block;
    }

    teldo::fuzz::PtyLine line;
    teldo::ReplyModeSetting replies;
    teldo::SerialLink link{replies};
    bool block = false;
};

// Posts a request and checks that it goes out unchanged.
void postRequest(Connection& c, uint16_t address) {
    uint8_t request[teldo::kBlockReadLength];
    teldo::buildBlockRead(request, address);
    std::memcpy(c.link.txFrame(), request, sizeof request);
    c.link.postFrame(sizeof request);
    uint8_t sent[64];
    const std::size_t got = c.line.drain(sent, sizeof sent, kLimitMs);
    require(got == sizeof request && std::memcmp(sent, request, sizeof request) == 0,
            "the posted request did not go out unchanged");
    require(waitFor([&] { return !c.link.framePending(); }), "framePending stayed set");
}

// A reply answers the frame in flight only, once: each try posts a fresh request first,
// and sends the reply once it and the reply could have crossed the line.
bool sentinelArrived(Connection& c, const uint8_t* reply, std::size_t length) {
    uint8_t filler[kFillerLength] = {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        pause(15);
        c.line.send(filler, sizeof filler);
        postRequest(c, 0x1F00);
        pause(15);
        c.line.send(reply, length);
        const uint16_t address = static_cast<uint16_t>(reply[2] << 8 | reply[3]);
        const bool arrived = waitFor([&] {
            if (c.link.replyResult() == teldo::kReplyEmpty || c.link.replyAddress() != address)
                return false;
            if (c.block) return std::memcmp(c.link.replyData(), reply + 4, teldo::kFramePageSize) == 0;
            return c.link.replyResult() == reply[4];
        });
        if (arrived) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Connection* c = new Connection;  // one line and link for the whole run
    static uint16_t serial = 0;
    if (size < 2) return 0;
    const bool wantBlock = (data[0] & 1) != 0;
    const bool handshake = (data[0] & 2) != 0;
    const std::size_t split = data[1] % (size - 1);  // handshake noise, then the stream
    const uint8_t* stream = data + 2;
    const std::size_t count = size - 2;
    if (handshake || wantBlock != c->block) {
        c->connect(wantBlock ? teldo::ReplyMode::Block : teldo::ReplyMode::Status,
                   stream, handshake ? split : 0);
    }
    const std::size_t skip = handshake ? split : 0;

    // A request goes out as posted.
    postRequest(*c, static_cast<uint16_t>(0x1F00 + (serial & 1) * 0x80));

    c->line.send(stream + skip, count - skip);

    ++serial;
    const auto address = static_cast<uint16_t>(0x6000 | (serial & 0x0FFF));
    uint8_t body[teldo::kFramePageSize];
    for (int i = 0; i < teldo::kFramePageSize; ++i) body[i] = static_cast<uint8_t>(serial + 4 + i);
    uint8_t reply[teldo::kBlockReplyLength];
    const int length = c->block ? teldo::buildBlockReply(reply, address, body)
                                : teldo::buildStatusReply(reply, address, static_cast<teldo::TargetStatus>(body[0]));
    require(sentinelArrived(*c, reply, length),
            "a good reply after the stream never reached the reply slot");
    require(c->link.linkState() == teldo::LinkState::Connected, "link left Connected");
    return 0;
}
