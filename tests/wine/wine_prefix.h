// Windows programs under Wine, for the tests: one fresh prefix per test process (a new one
// takes about 10 s, a cold start about 1 s), COM ports mapped through the registry.
//
// A COM mapping names a pty path; once that pty is closed the same path may be handed to
// someone else, and bytes meant for a simulator would reach them. So a prefix is never
// shared or kept, and a mapping is made only to a pty whose master this process holds.
// Wine also maps the host's own serial ports (/dev/ttyS*) to free COM numbers by itself:
// a new prefix has COM1 to COM16 pointed at paths inside it that do not exist.
#pragma once
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tools/process.h"

namespace teldo::test {

using reliability::ProcessResult;

// The full path of a program in PATH, or "" when none is there.
std::string findOnPath(const std::string& program);

// True when this process holds the master side of the pseudo-terminal at slavePath.
bool holdsPtyMaster(const std::string& slavePath);

class WinePrefix {
public:
    WinePrefix();   // creates the prefix; ok() tells whether that worked
    ~WinePrefix();  // stops its wineserver and removes it
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return folder_.path(); }
    const std::string& error() const { return error_; }

    // COM n is the pty at slavePath from the next start on (the wineserver is stopped, so
    // no program may be running). Refused for a pty whose master this process does not hold.
    bool mapCom(int n, const std::string& slavePath);
    // COM n names nothing again (a path in the prefix that does not exist).
    bool unmapCom(int n);
    // The display's DPI for the programs from the next start on (the wineserver is stopped).
    bool setDpi(int dpi);

    // wine program args...; the output has Windows line ends. env: "NAME=value" for the
    // program (Wine hands the Unix environment on).
    ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                      int timeoutMs = 60000, const std::vector<std::string>& env = {}) const;
    // The same with the runner's options (a terminal as stdin, a watch on the output, more
    // environment); the prefix's own environment is added to them.
    ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                      reliability::ProcessOptions options) const;

    // Waits until every program in the prefix has ended (one a program left running, as an
    // uninstaller that goes on from a copy of itself); false if that took too long.
    bool waitIdle() const;

    // The Windows name (Z:\...) of a Linux path.
    static std::string windowsPath(const std::string& linuxPath);

private:
    bool setPort(int n, const std::string& device);
    // One registry value, then the wineserver stopped, so the next start reads it.
    bool setValue(const std::string& key, const std::string& name, const std::string& type,
                  const std::string& data);
    std::string nowhere(int n) const { return path() + "/no-port-" + std::to_string(n); }
    ProcessResult tool(const std::vector<std::string>& argv, int timeoutMs,
                       const std::vector<std::string>& env = {}) const;
    ProcessResult tool(const std::vector<std::string>& argv, reliability::ProcessOptions options) const;
    bool stopServer() const;

    TempDir folder_;
    std::string error_;
    bool ok_ = false;
};

// Two pseudo-terminals with a wire between them: what one's slave sends, the other's
// slave receives. Both slaves are raw and held open here, so they keep their settings
// while Windows programs open and close them.
class PtyBridge {
public:
    PtyBridge();
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    bool ok() const { return ok_; }
    const std::string& path(int end) const { return ends_[end].path; }

private:
    struct End {
        int master = -1;
        int slave = -1;
        std::string path;
    };
    void copy();

    End ends_[2];
    int stop_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
};

// Drops every '\r' that comes before a '\n': a Windows console text compared with Linux's.
std::string unixLineEnds(const std::string& text);
// Every '\n' has its '\r' before it.
bool onlyWindowsLineEnds(const std::string& text);

// The bytes an S1 file puts in the 64 KiB space; -1 where it puts none (what a flash
// holding that file must show).
std::vector<int> s1Image(const std::string& path);

}  // namespace teldo::test
