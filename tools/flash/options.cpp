#include "tools/flash/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <sstream>

#include "link/com_path.h"
#include "teldo_version.h"

namespace teldo::flash {
namespace {

// One line per option: its value's name, without the checks and exclusions behind it.
class PlainFormatter final : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_type_size() == 0) return "";
        const std::string name = option->get_type_name();
        return " " + name.substr(0, name.find(':'));
    }
    // The four ways to call it, in place of CLI11's one generic line.
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: teldo-flash [options] FILE.s19\n"
               "       teldo-flash --list-ports\n"
               "       teldo-flash --read-info [options]\n"
               "       teldo-flash --write-id N [options]\n";
    }
};

}  // namespace

std::optional<int> parseOptions(int argc, const char* const* argv, Options& options,
                                std::string& out, std::string& err) {
    CLI::App app{"Puts an S-record (.s19) or Intel HEX (.hex, .ihx) file into 68HC908 targets\n"
                 "that carry the resident serial loader, one or several at once.",
                 "teldo-flash"};
    app.footer(
        "Exit status: 0 every target downloaded; 1 a download failed (in a gang: any\n"
        "target not downloaded); 2 usage error; 3 the file was refused; 4 a port could\n"
        "not be opened; 5 no target answered in time; 130 interrupted (Ctrl-C).");
    app.set_version_flag("--version", std::string("teldo-flash ") + kVersion,
                         "print the version and exit");

    std::string reset = "none";
    std::string progress = "auto";
    auto formatter = std::make_shared<PlainFormatter>();
    formatter->column_width(30);
    app.formatter(formatter);
    auto* file = app.add_option("FILE", options.file, "the S-record or Intel HEX file to download")
                     ->type_name("FILE.s19");
    app.add_option("-p,--port", options.ports,
                   "device or COMn (default COM1); repeat: a gang")
        ->type_name("PORT")
        ->allow_extra_args(false);  // one port per -p, so FILE may follow it
    app.add_option("-b,--baud", options.baud, "line rate (default 38400)")
        ->type_name("RATE")
        ->check(CLI::Range(1, 4000000));
    app.add_option("--connect-timeout", options.connectTimeoutSeconds,
                   "wait for the handshake (default 60, 0: for ever)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 86400));
    app.add_option("--handshake-interval", options.handshakeIntervalMs,
                   "a handshake request every MS while waiting (default 100)")
        ->type_name("MS")
        ->check(CLI::Range(kMinHandshakeIntervalMs, kMaxHandshakeIntervalMs));
    app.add_option("--reset", reset, "pulse DTR or RTS low for 100 ms at the start")
        ->type_name("none|dtr|rts")
        ->check(CLI::IsMember({"none", "dtr", "rts"}, CLI::ignore_case));
    app.add_option("--progress", progress, "progress bar (auto: on a terminal)")
        ->type_name("auto|bar|none")
        ->check(CLI::IsMember({"auto", "bar", "none"}, CLI::ignore_case));
    app.add_flag("--json", options.json,
                 "one JSON document on stdout; messages to stderr");
    auto* history = app.add_option("--history", options.history,
                                   "the history file (default: as teldowin's)")
                        ->type_name("FILE");
    app.add_flag("--no-history", options.noHistory, "write no history record")->excludes(history);
    app.add_option("--trace", options.trace, "every byte on the wire, time-stamped, to FILE")
        ->type_name("FILE");
    auto* dryRun = app.add_flag("--dry-run", options.dryRun,
                                "check the file, show its pages, open no port");
    auto* listPorts = app.add_flag("--list-ports", options.listPorts,
                                   "list the serial devices of this machine");
    auto* readInfo = app.add_flag("--read-info", options.readInfo,
                                  "read the information block (ID and text)");
    auto* writeId = app.add_option("--write-id", options.writeId,
                                   "write the ID byte N (0 to 255) at 0x1F00")
                        ->type_name("N")
                        ->check(CLI::Range(0, 255));
    auto* quiet = app.add_flag("-q,--quiet", options.quiet, "only errors");
    app.add_flag("-v,--verbose", options.verbose, "also every failed attempt")
        ->excludes(quiet);

    file->excludes(listPorts)->excludes(readInfo)->excludes(writeId);
    readInfo->excludes(writeId)->excludes(dryRun)->excludes(listPorts);
    writeId->excludes(listPorts);
    dryRun->excludes(listPorts);

    std::ostringstream outStream;
    std::ostringstream errStream;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, outStream, errStream);
        out = outStream.str();
        err = errStream.str();
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (options.file.empty() && !options.listPorts && !options.readInfo && !options.writeId) {
        err = "FILE is required (or --list-ports, --read-info, --write-id N)\n"
              "Run with --help for more information.\n";
        return kExitUsage;
    }
    options.reset = reset == "dtr" ? ResetLine::Dtr : reset == "rts" ? ResetLine::Rts : ResetLine::None;
    options.progress = progress == "bar" ? Progress::Bar : progress == "none" ? Progress::None : Progress::Auto;
    if (options.ports.empty()) options.ports.push_back("COM1");
    for (const std::string& port : options.ports) {
        std::string device;
        if (!devicePath(port, device)) {
            err = "--port " + port + ": COM ports are COM1 to COM" + std::to_string(kMaxComNumber) + "\n";
            return kExitUsage;
        }
    }
    return std::nullopt;
}

bool devicePath(const std::string& port, std::string& device) {
    const bool com = port.size() > 3 && std::toupper(static_cast<unsigned char>(port[0])) == 'C' &&
                     std::toupper(static_cast<unsigned char>(port[1])) == 'O' &&
                     std::toupper(static_cast<unsigned char>(port[2])) == 'M' &&
                     port.find_first_not_of("0123456789", 3) == std::string::npos;
    if (!com) {
        device = port;
        return true;
    }
    if (port.size() > 6) return false;
    char path[4096];
    if (!comDevicePath(std::stoi(port.substr(3)), path, sizeof path)) return false;
    device = path;
    return true;
}

}  // namespace teldo::flash
