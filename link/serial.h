// The desktop program's link: the port layer (OpenPort ... GetByte), the transmit slot,
// the receive ring, the receive thread with its reply slot, and the link state.
//
// Threads: OpenPort, ClosePort, StartReader, StopReader and handshakeTick run on the
// GUI thread; ReadText and GetByte on the receive thread only. The flags and results
// below are atomics: a group of plain writes (txFrame, replyData) is closed by a
// release store of the flag or result that announces it and read after an acquire load.
// Nothing here blocks longer than the pauses the protocol asks for (200 ms, 1000 ms).
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "image/transfer_mode.h"
#include "link/protocol.h"

namespace teldo {

enum class LinkState : std::uint8_t { Idle = 0, Connected = 1, AwaitingTarget = 2 };

// Shows a port failure: the caption names the failing step, the body is the system's
// text for the error. May be called from the GUI thread or the receive thread; returns
// when the user has acknowledged it (a recorder in tests returns at once).
class PortErrorReporter {
public:
    virtual void showPortError(const char* caption, const char* body) = 0;
protected:
    ~PortErrorReporter() = default;
};

// The COM port selector that StartReader disables and StopReader enables again.
class PortSelector {
public:
    virtual void setPortSelectorEnabled(bool enabled) = 0;
protected:
    ~PortSelector() = default;
};

// formatFlags: bit 0 eight data bits, bit 2 two stop bits, bits 3-4 parity (0 none).
constexpr std::uint8_t kFormat8N1 = 0x01;

constexpr int kRxRingSize = 256;
constexpr int kReadChunk = 100;  // one read brings at most this many bytes
constexpr int kReplyEmpty = -1;

class SerialLink {
public:
    explicit SerialLink(std::atomic<TransferMode>& mode = transferMode);
    ~SerialLink();  // stops the reader and closes the port
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    void setErrorReporter(PortErrorReporter* reporter);
    void setPortSelector(PortSelector* selector);

    // Port layer.
    bool OpenPort(int port, std::uint8_t formatFlags, int rate);
    bool ClosePort();
    bool WritePort(const std::uint8_t* buffer, int count);
    int ReadText();
    int GetByte();
    void ShowPortError(const char* caption);
    bool portHeld() const;

    // Receive thread.
    void StartReader();
    void StopReader();
    // The hidden window's 1000 ms tick: one handshake request while awaiting the target.
    void handshakeTick();

    // Transmit slot: fill txFrame()/setTxLength, then postFrame() (replyResult -1, then
    // framePending). The slot must not be touched while framePending() is set.
    std::uint8_t* txFrame() { return txFrame_; }
    void postFrame(int length);
    bool framePending() const { return framePending_.load(std::memory_order_acquire); }
    void clearFramePending() { framePending_.store(0, std::memory_order_release); }

    // Reply slot: replyResult() != kReplyEmpty means a reply came; address and data were
    // written before it.
    int replyResult() const { return replyResult_.load(std::memory_order_acquire); }
    std::uint16_t replyAddress() const { return replyAddress_.load(std::memory_order_relaxed); }
    const std::uint8_t* replyData() const { return replyData_; }

    LinkState linkState() const { return linkState_.load(std::memory_order_acquire); }
    void setLinkState(LinkState state) { linkState_.store(state, std::memory_order_release); }
    bool readerRunning() const { return readerRunning_.load(std::memory_order_acquire); }

    // The rate the driver reports after OpenPort (0 when no port is held).
    int actualRate() const;

private:
    struct Impl;
    Impl* impl_;  // the platform backend (fd, wake pipe, control records)

    std::atomic<TransferMode>& transferMode_;
    PortErrorReporter* reporter_ = nullptr;
    PortSelector* selector_ = nullptr;

    std::uint8_t rxRing_[kRxRingSize] = {};
    int rxWriteIndex_ = 0;
    int rxReadIndex_ = 0;

    std::uint8_t txFrame_[kMaxFrameLength] = {};
    std::atomic<int> txLength_{0};
    std::atomic<std::uint8_t> framePending_{0};

    std::atomic<int> replyResult_{kReplyEmpty};
    std::atomic<std::uint16_t> replyAddress_{0};
    std::uint8_t replyData_[kFramePageSize] = {};

    std::atomic<LinkState> linkState_{LinkState::Idle};
    std::atomic<std::uint8_t> readerRunning_{0};
};

// The desktop program's one link.
extern SerialLink serialLink;

}  // namespace teldo
