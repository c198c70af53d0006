// The port error boxes one at a time, with a fake front standing for the GUI thread: a
// receive-thread caller waits for its box, a second one waits for the first box to go, a
// GUI-thread box waits behind an open one, and a stopped reader lets its caller go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/port_error_queue.h"
#include "tests/common/pty_peer.h"

namespace teldo::test {
namespace {

class FakePortBoxes final : public PortBoxFront {
public:
    bool onGuiThread() const override { return std::this_thread::get_id() == gui_; }
    void wakeGuiThread() override { woken.store(true); }
    void showAndWait(const char* caption, const char*) override { shown.push_back(std::string("wait ") + caption); }
    void showWithoutWaiting(const char* caption, const char*) override {
        shown.push_back(std::string("open ") + caption);
    }
    void showModalLater(const char* caption, const char*) override {
        shown.push_back(std::string("later ") + caption);
    }
    // What the GUI thread does when woken.
    bool serve(PortErrorQueue& queue) {
        for (int i = 0; i < 500 && !woken.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!woken.exchange(false)) return false;
        queue.showWaiting();
        return true;
    }
    std::atomic<bool> woken{false};
    std::vector<std::string> shown;  // GUI thread only
private:
    std::thread::id gui_ = std::this_thread::get_id();
};

class Caller {
public:
    Caller(PortErrorQueue& queue, const char* caption)
        : thread_([this, &queue, caption] {
              queue.show(caption, "Input/output error");
              returned_.store(true);
          }) {}
    ~Caller() { thread_.join(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    bool returned() const { return returned_.load(); }
    bool awaitReturn() const {
        for (int i = 0; i < 500 && !returned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return returned();
    }
private:
    std::atomic<bool> returned_{false};
    std::thread thread_;
};

class PortErrorQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        peer.mapTo(1);
        ASSERT_TRUE(link.OpenPort(1, kFormat8N1, 38400));
        link.StartReader();  // a running reader: callers wait for the user
        ASSERT_TRUE(link.readerRunning());
    }
    void TearDown() override { link.StopReader(); }
    PtyPeer peer;
    SerialLink link;
    FakePortBoxes boxes;
};

TEST_F(PortErrorQueueTest, OneBoxAtATimeAndEachCallerWaitsForItsOwn) {
    PortErrorQueue queue(boxes, link);
    Caller first(queue, "first");
    ASSERT_TRUE(boxes.serve(queue));
    Caller second(queue, "second");
    EXPECT_FALSE(boxes.serve(queue));  // not woken while the first box is open
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"open first"}));
    EXPECT_FALSE(first.returned());

    queue.boxDismissed();
    EXPECT_TRUE(first.awaitReturn());
    ASSERT_TRUE(boxes.serve(queue));
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"open first", "open second"}));
    EXPECT_FALSE(second.returned());
    queue.boxDismissed();
    EXPECT_TRUE(second.awaitReturn());
}

TEST_F(PortErrorQueueTest, GuiThreadBoxWaitsBehindTheOpenOne) {
    PortErrorQueue queue(boxes, link);
    queue.show("alone", "");  // nothing open: shown and waited for at once
    Caller reader(queue, "reader");
    ASSERT_TRUE(boxes.serve(queue));
    queue.show("open", "");  // OpenPort's box while the reader's is open
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"wait alone", "open reader"}));
    queue.boxDismissed();
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"wait alone", "open reader", "later open"}));
    EXPECT_TRUE(reader.awaitReturn());
}

TEST_F(PortErrorQueueTest, StoppedReaderLetsTheCallerGo) {
    PortErrorQueue queue(boxes, link);
    Caller reader(queue, "reader");
    ASSERT_TRUE(boxes.serve(queue));
    link.StopReader();
    EXPECT_TRUE(reader.awaitReturn());
}

}  // namespace
}  // namespace teldo::test
