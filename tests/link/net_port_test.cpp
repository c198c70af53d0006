// Network ports behind the link: raw TCP to the simulator's TCP line through the COM rule
// (as a [Ports] mapping gives it to teldowin), and Telnet RFC 2217 against a scripted far
// end on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/serial.h"
#include "link/serial_port.h"
#include "sim/sim.h"
#include "tests/common/link_test_support.h"

namespace teldo {
namespace {

using test::eventually;
using test::RecordingReporter;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCom = 15;
constexpr int kBaud = 115200;

class ComEnvironment {
public:
    explicit ComEnvironment(const std::string& device) { setenv(name().c_str(), device.c_str(), 1); }
    ~ComEnvironment() { unsetenv(name().c_str()); }
private:
    static std::string name() { return "TELDO_COM" + std::to_string(kCom); }
};

TEST(NetPortLink, SocketPortByComNumberDownloadsAndADroppedConnectionIsAReadFailure) {
    sim::Options options;
    options.baud = kBaud;
    sim::Simulator target(options);
    std::string error;
    ASSERT_TRUE(target.listenTcp(0, error)) << error;
    ASSERT_TRUE(target.start(error)) << error;
    sim::Fault vanish;
    vanish.address = 0x2080;
    vanish.kind = sim::FaultKind::Vanish;
    target.addFault(vanish);
    ComEnvironment com("socket://127.0.0.1:" + std::to_string(target.tcpPort()));

    ReplyModeSetting mode;
    RecordingReporter reporter;
    SerialLink link{mode};
    link.setErrorReporter(&reporter);
    ASSERT_TRUE(link.OpenPort(kCom, kFormat8N1, kBaud));
    EXPECT_EQ(link.actualRate(), kBaud);
    link.StartReader();
    link.setLinkState(LinkState::AwaitingTarget);
    link.handshakeTick();
    ASSERT_TRUE(eventually([&] { return link.linkState() == LinkState::Connected; }));

    std::uint8_t data[kFramePageSize];
    for (int i = 0; i < kFramePageSize; ++i) data[i] = static_cast<std::uint8_t>(0xFF - i);  // 0xFF goes as it is
    ASSERT_TRUE(link.postFrame(buildPageWrite(link.txFrame(), 0x2000 / kFramePageSize, data)));
    ASSERT_TRUE(eventually([&] { return !link.framePending() && link.replyResult() != kReplyEmpty; }));
    EXPECT_EQ(link.replyResult(), 0);
    EXPECT_EQ(std::memcmp(target.flash().data() + 0x2000, data, kFramePageSize), 0);
    EXPECT_TRUE(reporter.entries().empty());

    // The far end closes the connection instead of answering the next page.
    ASSERT_TRUE(link.postFrame(buildPageWrite(link.txFrame(), 0x2080 / kFramePageSize, data)));
    ASSERT_TRUE(eventually([&] { return reporter.size() >= 1; }));
    EXPECT_TRUE(link.readsFailed());
    link.StopReader();
    const auto entries = reporter.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].caption, "DO908 Vurivazevi error. Read serial port (ReadText)");
}

TEST(NetPortLink, OpenFailuresNameTheConnectStep) {
    // A port nobody listens on: bound, never listening.
    const int idle = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(idle, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string refused = "socket://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const struct {
        std::string name;
        int error;
    } cases[] = {{refused, ECONNREFUSED}, {"rfc2217://127.0.0.1", EINVAL}, {"socket://127.0.0.1:x1", EINVAL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialPort port;
        OpenStep step = OpenStep::SetCommTimeouts;
        int error = 0;
        EXPECT_FALSE(port.openPath(c.name.c_str(), kFormat8N1, kBaud, step, error));
        EXPECT_EQ(step, OpenStep::CreateFile);
        EXPECT_EQ(error, c.error);
        int closeError = 0;
        port.close(closeError);
    }
    close(idle);
}

// A far end that speaks RFC 2217 as ser2net does, one scripted connection.
class ScriptedTelnet {
public:
    ScriptedTelnet() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listen_, 1);
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ScriptedTelnet() {
        if (client_ >= 0) close(client_);
        close(listen_);
    }
    std::string name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    bool accept() {
        pollfd wait{listen_, POLLIN, 0};
        if (poll(&wait, 1, 5000) != 1) return false;
        client_ = ::accept(listen_, nullptr, nullptr);
        return client_ >= 0;
    }
    void send(const Bytes& bytes) { ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size())); }
    // Everything the client has sent until `until` is among it (or 5 s have passed).
    Bytes receiveUntil(const Bytes& until) {
        for (int waited = 0; waited < 5000 && !contains(received_, until); waited += 10) {
            pollfd wait{client_, POLLIN, 0};
            if (poll(&wait, 1, 10) != 1) continue;
            std::uint8_t chunk[512];
            const ssize_t n = recv(client_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            received_.insert(received_.end(), chunk, chunk + n);
        }
        return received_;
    }
    static bool contains(const Bytes& all, const Bytes& part) {
        return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
    }

private:
    int listen_ = -1;
    int client_ = -1;
    int port_ = 0;
    Bytes received_;
};

constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

TEST(NetPortTelnet, SetsTheLineAtTheFarEndAndEscapesIacBothWays) {
    ScriptedTelnet far;
    SerialPort port;
    std::thread server([&] {
        ASSERT_TRUE(far.accept());
        // ser2net's greeting: echo and COM-PORT-OPTION among others.
        far.send({IAC, WILL, 1, IAC, DO, 44, IAC, DO, 24});
        // The rate request (38400 = 00 00 96 00) is answered with the rate set.
        far.receiveUntil({IAC, SB, 44, 1, 0x00, 0x00, 0x96, 0x00, IAC, SE});
        far.send({IAC, SB, 44, 101, 0x00, 0x00, 0x96, 0x00, IAC, SE});
    });
    OpenStep step = OpenStep::CreateFile;
    int error = 0;
    ASSERT_TRUE(port.openPath(far.name().c_str(), kFormat8N1, 38400, step, error)) << error;
    server.join();
    EXPECT_EQ(port.actualRate(), 38400);
    // The answers to the greeting follow the settings: the last of them ends what is asked.
    far.receiveUntil({IAC, SB, 44, 5, 12, IAC, SE});
    const Bytes asked = far.receiveUntil({IAC, WONT, 24});
    for (const Bytes& expected : std::vector<Bytes>{
             {IAC, WILL, 44},               // the option it needs
             {IAC, DONT, 1},                // no echo of what it sends
             {IAC, WONT, 24},               // no terminal type
             {IAC, SB, 44, 2, 8, IAC, SE},  // 8 data bits
             {IAC, SB, 44, 3, 1, IAC, SE},  // no parity
             {IAC, SB, 44, 4, 1, IAC, SE},  // one stop bit
             {IAC, SB, 44, 5, 1, IAC, SE},  // no flow control
             {IAC, SB, 44, 5, 9, IAC, SE},  // DTR and RTS dropped, as a tty's open does
             {IAC, SB, 44, 5, 12, IAC, SE}}) {
        EXPECT_TRUE(ScriptedTelnet::contains(asked, expected)) << "missing " << int(expected[1]) << " " << int(expected[2]);
    }
    EXPECT_FALSE(ScriptedTelnet::contains(asked, {IAC, DO, 1}));

    // Line bytes with an escaped 0xFF split across two sends, and a command between them.
    far.send({0xAA, IAC});
    far.send({IAC, IAC, SB, 44, 107, 0x30, IAC, SE, 0x55});
    Bytes got;
    for (int i = 0; i < 50 && got.size() < 3; ++i) {
        std::uint8_t buffer[64];
        const ReadResult r = port.read(buffer, sizeof buffer);
        ASSERT_EQ(r.error, 0);
        got.insert(got.end(), buffer, buffer + r.count);
    }
    EXPECT_EQ(got, (Bytes{0xAA, 0xFF, 0x55}));

    const std::uint8_t frame[] = {0x55, 0xFF, 0x01};
    ASSERT_TRUE(port.write(frame, 3));
    EXPECT_TRUE(ScriptedTelnet::contains(far.receiveUntil({0x55, IAC, IAC, 0x01}), {0x55, IAC, IAC, 0x01}));
    int closeError = 0;
    EXPECT_TRUE(port.close(closeError));
}

}  // namespace
}  // namespace teldo
