// teldo-flash's command line.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/flash/target_run.h"

namespace teldo::flash {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;
constexpr int kExitPortError = 4;
constexpr int kExitNoTarget = 5;
constexpr int kExitRecordLost = 6;     // downloaded, but a record could not be written
constexpr int kExitInterrupted = 130;  // 128 + SIGINT; other signals give 128 + theirs

enum class Progress { Auto, Bar, None };

struct Options {
    std::string file;  // "-": standard input
    std::vector<std::string> ports;  // never empty after parsing: COM1 by default
    int baud = 38400;
    int connectTimeoutSeconds = 60;
    int handshakeIntervalMs = kDefaultHandshakeIntervalMs;
    ResetLine reset = ResetLine::None;
    Progress progress = Progress::Auto;
    bool json = false;
    std::string history;  // empty: the default place
    bool noHistory = false;
    std::string trace;
    bool dryRun = false;
    bool listPorts = false;
    bool readInfo = false;
    std::optional<int> writeId;
    std::optional<int> id;  // --id: the ID page after the file's pages
    std::string idFrom;     // --id-from: the counter file; empty: none
    bool quiet = false;
    bool verbose = false;
};

// Parses argv into options. Returns an exit status when the program is done already
// (--help and --version: 0, with their text in out; a usage error: 2, with the reason
// in err); nullopt to go on.
std::optional<int> parseOptions(int argc, const char* const* argv, Options& options,
                                std::string& out, std::string& err);

// A whole decimal number (leading zeros allowed, never octal) within [low, high]; with hex,
// "0x.." too. false with the reason ("not a number", "not in 0 to 255") in why.
bool parseNumber(const std::string& text, long low, long high, bool hex, long& value,
                 std::string& why);

// A UTF-8 name as a path (std::filesystem reads a narrow name in the ANSI code page on
// Windows).
std::filesystem::path utf8Path(const std::string& name);

// A -p argument: "COMn" (any case, 1 to 16) through the COM rule, else the path itself.
// false for a COM number outside 1 to 16.
bool devicePath(const std::string& port, std::string& device);

}  // namespace teldo::flash
