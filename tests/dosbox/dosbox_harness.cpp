/*
 * Supports tests that run programs under DOSBox: it starts processes and collects their output,
 * manages a simulator that lives alongside them, and converts between DOS files and forms a test
 * can compare. A simulator is started by constructing its object, which waits for the first output
 * line; the port is then parsed from that line, and stopping returns the output that followed.
 * S-record files are read into a flash image that also tracks which addresses were written.
 */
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
// The simulator's first line, and its end after SIGTERM, come within this.
constexpr int kSimLimitMs = 10000;

}  // namespace

// The child's error output goes to our stderr and not into the result. Death by a signal is
// reported the way shells do it, as 128 plus the number, so SIGKILL (9) gives 137. If the child
// neither exited nor was signaled, status keeps its initial value.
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
    // The <= lets start equal the length, as after a trailing colon; substr accepts that and
    // yields an empty entry, which is skipped.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/dosbox").c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// The first line names the line; the simulator gets ten seconds to print it.
SimProcess::SimProcess(const std::vector<std::string>& args) : child_(args), line_(child_.readLine(kSimLimitMs)) {}

SimProcess::~SimProcess() { stop(); }

int SimProcess::tcpPort() const {
    const std::string prefix = "127.0.0.1:";
    // rfind with position 0 matches at the start of the line only. Any other first line, including
    // an empty one, gives -1.
    if (line_.rfind(prefix, 0) != 0) return -1;
    return std::atoi(line_.c_str() + prefix.size());
}

std::string SimProcess::stop() {
    std::string rest, err;
    if (!child_.started()) return rest;
    child_.signal(SIGTERM);
    child_.finish(rest, err, kSimLimitMs);
    if (!err.empty()) std::fputs(err.c_str(), stderr);
    return rest;
}

std::string dosToLinux(const std::string& dosText) {
    std::string out;
    for (std::size_t i = 0; i < dosText.size(); ++i) {
        // Plain char may be signed, and 0xDA would then be negative and match no case below.
        const unsigned char c = static_cast<unsigned char>(dosText[i]);
        // Only the CR of a CR LF pair is dropped; a lone CR, even as the last byte, is kept.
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
        // S-records can carry addresses wider than 16 bits; refusing them here keeps both array
        // writes within a 64 KB image.
        if (address > 0xFFFF) return false;
        flash_.data[address] = value;
        // Tells a stored byte from an untouched one, whatever its value.
        flash_.present[address] = true;
        return true;
    }
private:
    Flash& flash_;
};

}  // namespace

// The flash is not cleared first, and bytes stored before a failure stay in it, so a false result
// can leave a partial image.
bool readS19(const std::string& path, Flash& flash) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    FlashSink sink(flash);
    char line[kRecordLineLimit];
    RecordPass pass;
    // The loop leaves on every outcome but Continue, good or bad, so the result comes from
    // pass.ended instead.
    while (readRecord(file, line, sink, pass) == RecordOutcome::Continue) {
    }
    std::fclose(file);
    return pass.ended;
}

}  // namespace teldo::dosbox
