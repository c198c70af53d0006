// A download run against hc908-sim over a pseudo-terminal, with recording views.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/download_run.h"
#include "download/transfer_replies.h"
#include "sim/sim.h"
#include "tests/common/temp_dir.h"

namespace teldo {

// Test doubles and a GoogleTest fixture that let a test run a whole download and then inspect what
// it left behind. SetUp empties the image and hooks the recorders to the link; a test then marks
// pages or sets a label, calls connect() to start a simulator and bring up the link, and calls
// run(). Afterwards it compares the recorded messages, the history file, the outcome and the
// simulator's request log. The transfer mode is one shared atomic, read through both the link's
// replies and the run's context.
class RecordingView : public DownloadView {
public:
    void addMessage(const char* line) override { messages.emplace_back(line); }
    void setStatus(const char* text) override { statuses.emplace_back(text); }
    const char* status() const { return statuses.empty() ? "" : statuses.back().c_str(); }
    void setProgressPosition(int position) override { progress = position; }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void stepProgress() override { ++progress; }
    void clearComment() override { comment.clear(); ++commentClears; }
    void appendComment(const char* text) override { comment.emplace_back(text); }

    std::vector<std::string> messages;
    std::vector<std::string> statuses;
    // -1 means the run never set it, which a test can tell from a bar reset to 0.
    int progress = -1;
    int progressMaximum = -1;
    std::vector<std::string> comment;
    int commentClears = 0;
};

// Being both text and sink, one object can fill both places of an ImageContext.
class RecordingText : public StringText, public LineSink {
public:
    void addLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

class RecordingReporter : public PortErrorReporter {
public:
    void showPortError(const PortFailure& failure) override {
        char line[1024];
        portFailureLine(failure, line, sizeof line);
        errors.emplace_back(line);
    }
    std::vector<std::string> errors;
};

class RecordingSelector : public ReaderWatcher {
public:
    // Inverted on purpose: the selector is usable only while no reader runs, so true after a run
    // shows that the reader has stopped.
    void readerChanged(bool running) override { enabled = !running; }
    bool enabled = true;
};

constexpr int kTestBaud = 115200;

// Opens COM `com` (already mapped to a simulator) and takes the link to Connected as the
// main window's Start and the handshake timer do.
inline bool connectLink(SerialLink& link, int com, int baud = kTestBaud) {
    if (!link.OpenPort(com, kFormat8N1, baud)) return false;
    startAwaitingTarget(link);
    return awaitTarget(link, 5000) == TargetWait::Connected;
}

// A file that cannot be opened gives an empty string. Binary mode keeps the "\r\n" that starts a
// history record.
inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run's world: simulator, link, image, views and a history file in a fresh folder.
class DownloadHarness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        dir_ = folder_.path();
        history_ = folder_.path("TELDO.his");
        ClearTable(*image_);
        std::memset(image_->infoFlags, 0, sizeof image_->infoFlags);
        link_.setErrorReporter(&reporter_);
        link_.setReaderWatcher(&selector_);
    }
    void TearDown() override {
        // The reader stops before the simulator; otherwise it could see the terminal vanish and
        // report a port error, failing the check below.
        link_.StopReader();
        if (sim_) sim_->stop();
        // A test that expects a port error must clear the list before it ends.
        EXPECT_TRUE(reporter_.errors.empty()) << reporter_.errors.front();
    }

    // Starts the simulator and takes the link to Connected as the main window's Start and
    // the handshake timer do.
    void connect(sim::Options options = {}, int baud = kTestBaud) {
        options.baud = baud;
        sim_ = std::make_unique<sim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->openPseudoTerminal(error)) << error;
        ASSERT_TRUE(sim_->start(error)) << error;
        // Must be set before connectLink opens COM 1. A failed ASSERT here leaves only connect(),
        // so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        setenv("TELDO_COM1", sim_->linePath().c_str(), 1);
        ASSERT_TRUE(connectLink(link_, 1, baud));
    }

    // Both ends are inclusive. With 128-byte pages and fill 0x10, page 64 (0x2000) starts with
    // 0x10 and page 65 (0x2080) with 0x90, so neighbouring pages differ in content.
    void markPages(int first, int last, std::uint8_t fill) {
        for (int a = first * kPageSize; a < (last + 1) * kPageSize; ++a) {
            image_->imageData[a] = static_cast<std::uint8_t>(fill + a);
            image_->presentFlags[a] = 1;
        }
    }

    void run(bool prevRead = false) {
        DownloadContext ctx{link_, imageContext_, view_, mode_, prevRead, history_.c_str()};
        // The two times bracket the run, giving headerMatches the seconds to try.
        before_ = std::time(nullptr);
        Letoltes(ctx, *outcome_);
        after_ = std::time(nullptr);
    }

    std::string historyText() const { return fileText(history_); }
    bool historyExists() const { return std::ifstream(history_).good(); }

    // The record header as written at some second of the run.
    bool headerMatches(const std::string& record, const std::string& range) const {
        for (std::time_t t = before_; t <= after_; ++t) {
            std::tm tm{};
            localtime_r(&t, &tm);
            char header[512];
            // A one-digit hour is padded, as in ".  9:05:03", which makes only two spaces in a
            // row; the first run of three therefore ends the header, where tests cut the record.
            std::snprintf(header, sizeof header, "\r\n%s (%s): %d.%02d.%02d. %2d:%02d:%02d   ",
                          label_.text(), range.c_str(), tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
            if (record.rfind(header, 0) == 0) return true;
        }
        return false;
    }

    // Repeated attempts are included, in the order the simulator logged them.
    std::vector<sim::RequestRecord> pageWrites() const {
        std::vector<sim::RequestRecord> writes;
        for (const auto& r : sim_->requests()) {
            if (r.kind == sim::RequestKind::PageWrite) writes.push_back(r);
        }
        return writes;
    }

    test::TempDir folder_;
    std::string dir_;
    std::string history_;
    // Declaration order matters: replies_ is built on mode_, and link_ on replies_.
    std::atomic<TransferMode> mode_{TransferMode::FileDownload};
    TransferModeReplies replies_{mode_};
    SerialLink link_{replies_};
    RecordingReporter reporter_;
    RecordingSelector selector_;
    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
    RecordingText label_;
    RecordingText messages_;  // FillTable's own messages
    ImageContext imageContext_{*image_, label_, messages_};
    RecordingView view_;
    std::unique_ptr<RunOutcome> outcome_ = std::make_unique<RunOutcome>();
    std::unique_ptr<sim::Simulator> sim_;
    std::time_t before_ = 0;
    std::time_t after_ = 0;
};

}  // namespace teldo
