// The replies a run's transfer mode asks for: an InfoRead reads blocks, every other mode
// writes pages and gets status replies.
#pragma once
#include <atomic>

#include "download/transfer_mode.h"
#include "link/serial.h"

namespace teldo {

class TransferModeReplies final : public ReplyModeSource {
public:
    explicit TransferModeReplies(const std::atomic<TransferMode>& mode) : mode_(mode) {}
    ReplyMode replyMode() const override {
        return mode_.load(std::memory_order_acquire) == TransferMode::InfoRead ? ReplyMode::Block
                                                                             : ReplyMode::Status;
    }
private:
    const std::atomic<TransferMode>& mode_;
};

}  // namespace teldo
