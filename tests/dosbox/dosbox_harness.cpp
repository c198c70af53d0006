#include "tests/dosbox/dosbox_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "image/srec.h"
#include "image/srec_write.h"
#include "image/text_line.h"
#include "tools/process.h"

namespace teldo::dosbox {

namespace {

// A DOSBox run that has not ended by then is taken as hung and killed.
constexpr int kRunLimitMs = 600000;

std::vector<char*> cStrings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Child side of the simulator's spawn: stdin from /dev/null, stdout to the pipe, then exec.
[[noreturn]] void execChild(const std::vector<std::string>& argv, int outFd) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(outFd, 1);
    std::vector<char*> args = cStrings(argv);
    ::execv(args[0], args.data());
    ::_exit(127);
}

}  // namespace

RunResult runProcess(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& environment) {
    reliability::ProcessOptions options;
    options.env = environment;
    options.cwd = cwd;
    options.timeoutMs = kRunLimitMs;
    const reliability::ProcessResult r = reliability::runProcess(argv, options);
    if (!r.err.empty()) std::fputs(r.err.c_str(), stderr);
    RunResult result;
    result.out = r.out;
    if (r.exited) result.status = r.status;
    else if (r.signaled) result.status = 128 + r.signal;
    return result;
}

bool dosboxInstalled() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/dosbox").c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

SimProcess::SimProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        execChild(args, fds[1]);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    out_ = fds[0];
    // The first line names the line; give the simulator ten seconds to print it.
    std::string line;
    for (;;) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char ch = 0;
        if (::read(out_, &ch, 1) != 1) break;
        if (ch == '\n') {
            line_ = line;
            break;
        }
        line += ch;
    }
}

SimProcess::~SimProcess() { stop(); }

int SimProcess::tcpPort() const {
    const std::string prefix = "127.0.0.1:";
    if (line_.rfind(prefix, 0) != 0) return -1;
    return std::atoi(line_.c_str() + prefix.size());
}

std::string SimProcess::stop() {
    std::string rest;
    if (pid_ <= 0) return rest;
    ::kill(pid_, SIGTERM);
    char buf[4096];
    for (;;) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) break;
        rest.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out_);
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
    }
    pid_ = -1;
    out_ = -1;
    return rest;
}

std::string dosToLinux(const std::string& dosText) {
    std::string out;
    for (std::size_t i = 0; i < dosText.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(dosText[i]);
        if (c == '\r' && i + 1 < dosText.size() && dosText[i + 1] == '\n') continue;
        switch (c) {
        case 0xDA: out += "\u250C"; break;
        case 0xC4: out += "\u2500"; break;
        case 0xBF: out += "\u2510"; break;
        case 0xB3: out += "\u2502"; break;
        case 0xC3: out += "\u251C"; break;
        case 0xB4: out += "\u2524"; break;
        case 0xC0: out += "\u2514"; break;
        case 0xD9: out += "\u2518"; break;
        default: out += static_cast<char>(c); break;
        }
    }
    return out;
}

std::string s1Line(unsigned address, const std::vector<unsigned char>& data) {
    return s1Record(address, data) + "\r\n";
}

namespace {

class FlashSink final : public RecordSink {
public:
    explicit FlashSink(Flash& flash) : flash_(flash) {}
    bool store(uint32_t address, uint8_t value) override {
        if (address > 0xFFFF) return false;
        flash_.data[address] = value;
        flash_.present[address] = true;
        return true;
    }
private:
    Flash& flash_;
};

}  // namespace

bool readS19(const std::string& path, Flash& flash) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    FlashSink sink(flash);
    char line[kRecordLineLimit];
    RecordPass pass;
    while (readRecord(file, line, sink, pass) == RecordOutcome::Continue) {
    }
    std::fclose(file);
    return pass.ended;
}

}  // namespace teldo::dosbox
