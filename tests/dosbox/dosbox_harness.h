// Running TELDO.EXE (and PROBE.EXE) in DOSBox, the Linux teldo and hc908-sim as child
// processes, for the end-to-end tests.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tools/process.h"

namespace teldo::dosbox {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
};

// Runs argv[0] (a path) with an empty stdin, in cwd when given, with extra NAME=value
// entries added to the environment; killed if it has not ended after ten minutes. Its
// standard error is passed on when it ends.
RunResult runProcess(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::vector<std::string>& environment = {});

bool dosboxInstalled();

using test::TempDir;

// hc908-sim as a child process; the first line it prints is its line (a pty path or
// 127.0.0.1:PORT).
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    bool running() const { return child_.started() && !line_.empty(); }
    const std::string& line() const { return line_; }
    int tcpPort() const;  // from "127.0.0.1:PORT", or -1
    // Ends it (SIGTERM: it saves the dump and prints its summary); returns the rest of
    // its output.
    std::string stop();
private:
    reliability::ChildProcess child_;
    std::string line_;
};

// DOS text output as the Linux build prints it: CR LF to LF, the code page 437 box
// characters to their UTF-8 forms.
std::string dosToLinux(const std::string& dosText);

// An S1 record with its count and checksum; lines end in CR LF, as DOS editors write them.
std::string s1Line(unsigned address, const std::vector<unsigned char>& data);

// The 64 KiB a file defines: byte values and present flags, through the shared grammar.
struct Flash {
    std::vector<unsigned char> data = std::vector<unsigned char>(0x10000, 0xFF);
    std::vector<bool> present = std::vector<bool>(0x10000, false);
};
bool readS19(const std::string& path, Flash& flash);

}  // namespace teldo::dosbox
