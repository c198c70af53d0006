/*
 * Turns the command line of the flash tool into a filled Options, or into an exit status with the
 * text to show. CLI11 does the first pass and rejects combinations that exclude each other;
 * numbers and words arrive as plain strings and are checked afterwards, so their error messages
 * are worded here. The port names are checked last: each goes through devicePath and is then
 * compared with the earlier ones by its resolved device. Nothing is printed and no port is opened;
 * output and error text go back through two strings.
 */
#include "tools/flash/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "link/com_path.h"
#include "teldo_version.h"

namespace teldo::flash {
namespace {

// One line per option: its value's name, without the checks and exclusions behind it.
class PlainFormatter final : public CLI::Formatter {
public:
    // A type size of 0 marks a flag, which takes no value and so shows none. CLI11 appends the
    // descriptions of checks to the type name after a colon, so cutting at the first colon leaves
    // the bare name; without a colon, npos keeps all of it.
    std::string make_option_opts(const CLI::Option* option) const override {
        if (option->get_type_size() == 0) return "";
        const std::string name = option->get_type_name();
        return " " + name.substr(0, name.find(':'));
    }
    // The four ways to call it, in place of CLI11's one generic line.
    std::string make_usage(const CLI::App*, std::string) const override {
        // The application and its name are ignored, so this text must be kept in step with the
        // options and exclusions set up in parseOptions.
        return "Usage: teldo-flash [options] FILE.s19      (FILE - : standard input)\n"
               "       teldo-flash --list-ports\n"
               "       teldo-flash --read-info [options]\n"
               "       teldo-flash --write-id N [options]\n";
    }
};

}  // namespace

namespace {

std::string lowered(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a byte
    // above 127 becomes where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name two -p arguments are compared by: the device's resolved path when it exists.
std::string sameDeviceKey(const std::string& device) {
    std::error_code error;
    // Links are followed, so two names that link to one device give the same key. canonical fails
    // when the path does not exist; the name itself is then the key, and only identical spellings
    // match.
    const std::filesystem::path resolved = std::filesystem::canonical(utf8Path(device), error);
    if (error) return device;
    const std::u8string text = resolved.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::filesystem::path utf8Path(const std::string& name) {
    // Going through char8_t makes the path read the bytes as UTF-8 on every platform; a plain
    // std::string would be taken in the platform's own narrow encoding, which on Windows need not
    // be UTF-8.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Accepts only digits, with no sign or spaces, so "-1" is "not a number" rather than out of range.
// On failure the reason is in why, and value may already hold the out-of-range number, so use it
// only after true.
bool parseNumber(const std::string& text, long low, long high, bool hex, long& value,
                 std::string& why) {
    // More than two characters are needed, so a bare "0x" is treated as decimal and refused for
    // its x. Without the prefix an ID stays decimal: "010" is 10, "0x10" is 16.
    const bool isHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = isHex ? text.substr(2) : text;
    const char* allowed = isHex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) {
        why = "not a number";
        return false;
    }
    // Leading zeros never count; more digits than that is out of range anyway.
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    // "0038400" becomes "38400". For "000" the search finds nothing and returns npos, so min picks
    // the last index and one zero remains for stol.
    const std::string significant = digits.substr(first);
    if (significant.size() > 9) {
        why = "not in " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    value = std::stol(significant, nullptr, isHex ? 16 : 10);
    if (value < low || value > high) {
        why = "not in " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    return true;
}

// Returns nothing when the program should go on, otherwise the exit status to end with. Options
// are filled as parsing proceeds, so after a returned status they may be only partly set and must
// not be used.
std::optional<int> parseOptions(int argc, const char* const* argv, Options& options,
                                std::string& out, std::string& err) {
    CLI::App app{"Puts an S-record (.s19) or Intel HEX (.hex, .ihx) file into 68HC908 targets\n"
                 "that carry the resident serial loader, one or several at once.",
                 "teldo-flash"};
    app.footer(
        "Numbers are decimal (leading zeros allowed); an ID may also be 0x.. .\n"
        "Exit status: 0 every target downloaded; 1 a download failed (in a gang: any\n"
        "target not downloaded); 2 usage error; 3 the file was refused; 4 a port could\n"
        "not be opened or failed; 5 no target answered in time; 6 downloaded, but a\n"
        "record could not be written; 128 + the signal when interrupted (130 Ctrl-C).");
    app.set_version_flag("--version", std::string("teldo-flash ") + kVersion,
                         "print the version and exit");

    // These two start with valid words because they pass through the same checks below whether or
    // not the option was given.
    std::string reset = "none";
    std::string progress = "auto";
    std::string baud;
    std::string timeout;
    std::string handshakeInterval;
    std::string writeId;
    std::string id;
    auto formatter = std::make_shared<PlainFormatter>();
    formatter->column_width(30);
    app.formatter(formatter);
    auto* file = app.add_option("FILE", options.file, "the S-record or Intel HEX file to download")
                     ->type_name("FILE.s19");
    app.add_option("-p,-P,--port", options.ports,
                   "device or COMn (default COM1); repeat: a gang")
        ->type_name("PORT")
        ->allow_extra_args(false);  // one port per -p, so FILE may follow it
    auto* baudOption = app.add_option("-b,--baud", baud, "line rate (default 38400)")->type_name("RATE");
    auto* timeoutOption = app.add_option("--connect-timeout", timeout,
                   "wait for the handshake (default 60, 0: for ever)")
        ->type_name("SECONDS");
    auto* intervalOption = app.add_option("--handshake-interval", handshakeInterval,
                                          "a handshake request every MS while waiting (default 100)")
                               ->type_name("MS");
    app.add_option("--reset", reset, "pulse DTR or RTS low for 100 ms at the start")
        ->type_name("none|dtr|rts");
    app.add_option("--progress", progress, "progress bar (auto: on a terminal)")
        ->type_name("auto|bar|none");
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
    auto* writeIdOption = app.add_option("--write-id", writeId,
                                         "write the ID byte N (0 to 255) at 0x1F00")
                              ->type_name("N");
    auto* idOption = app.add_option("--id", id, "then the ID page: ID byte N at 0x1F00, one pass")
                         ->type_name("N");
    auto* idFromOption = app.add_option("--id-from", options.idFrom,
                                        "as --id, the ID from a counter FILE, next one written back")
                             ->type_name("FILE")
                             ->excludes(idOption);
    auto* quiet = app.add_flag("-q,--quiet", options.quiet, "only errors");
    app.add_flag("-v,--verbose", options.verbose, "also every failed attempt")
        ->excludes(quiet);

    // excludes returns the option it was called on, so each chain adds to the first one named.
    // CLI11 records an exclusion on both sides, so each pair is stated once and holds in either
    // order on the command line.
    file->excludes(listPorts)->excludes(readInfo)->excludes(writeIdOption);
    readInfo->excludes(writeIdOption)->excludes(dryRun)->excludes(listPorts);
    writeIdOption->excludes(listPorts);
    dryRun->excludes(listPorts);

    std::ostringstream outStream;
    std::ostringstream errStream;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests also arrive as exceptions, with code 0 and their text in the
        // output stream. Every other CLI11 code is folded into the single usage status.
        const int code = app.exit(e, outStream, errStream);
        out = outStream.str();
        err = errStream.str();
        return code == 0 ? kExitOk : kExitUsage;
    }
    const auto usage = [&err](const std::string& reason) {
        err = reason + "\nRun with --help for more information.\n";
        return kExitUsage;
    };
    // Parsed here, not by CLI11, which reads a leading zero as octal.
    std::string why;
    // Puts the option and its text before the reason from parseNumber, for example "--baud 0: not
    // in 1 to 4000000".
    const auto number = [&](const char* name, const std::string& text, long low, long high,
                            bool hex, long& value) {
        if (parseNumber(text, low, high, hex, value, why)) return true;
        why = std::string(name) + " " + text + ": " + why;
        return false;
    };
    long value = 0;
    // Counting occurrences, rather than testing for an empty string, keeps the default in Options
    // when the option is absent and still refuses an explicit empty value.
    if (baudOption->count() > 0) {
        if (!number("--baud", baud, 1, 4000000, false, value)) return usage(why);
        options.baud = static_cast<int>(value);
    }
    if (timeoutOption->count() > 0) {
        if (!number("--connect-timeout", timeout, 0, 86400, false, value)) return usage(why);
        options.connectTimeoutSeconds = static_cast<int>(value);
    }
    if (intervalOption->count() > 0) {
        if (!number("--handshake-interval", handshakeInterval, kMinHandshakeIntervalMs, kMaxHandshakeIntervalMs,
                    false, value))
            return usage(why);
        options.handshakeIntervalMs = static_cast<int>(value);
    }
    if (idOption->count() > 0) {
        if (!number("--id", id, 0, 255, true, value)) return usage(why);
        options.id = static_cast<int>(value);
    }
    // CLI11 is told only what excludes what, so this dependency is checked by hand. The two
    // options exclude each other, so the message can name the one given.
    if ((idOption->count() > 0 || idFromOption->count() > 0) && options.file.empty())
        return usage(std::string(idOption->count() > 0 ? "--id" : "--id-from") + " goes with FILE");
    if (writeIdOption->count() > 0) {
        if (!number("--write-id", writeId, 0, 255, true, value)) return usage(why);
        options.writeId = static_cast<int>(value);
    }
    // Lowered before the comparison, so "DTR" is accepted; an error message shows the lowered
    // word.
    reset = lowered(reset);
    progress = lowered(progress);
    if (reset != "none" && reset != "dtr" && reset != "rts")
        return usage("--reset " + reset + ": not one of none, dtr, rts");
    if (progress != "auto" && progress != "bar" && progress != "none")
        return usage("--progress " + progress + ": not one of auto, bar, none");
    if (options.file.empty() && !options.listPorts && !options.readInfo && !options.writeId)
        return usage("FILE is required (or --list-ports, --read-info, --write-id N)");
    // The words were checked above, so the last branch of each choice can only mean "none" or
    // "auto".
    options.reset = reset == "dtr" ? ResetLine::Dtr : reset == "rts" ? ResetLine::Rts : ResetLine::None;
    options.progress = progress == "bar" ? Progress::Bar : progress == "none" ? Progress::None : Progress::Auto;
    if (options.ports.empty()) options.ports.push_back("COM1");
    // Holds the key of each port already accepted, in the order of options.ports, so the same
    // index finds the earlier spelling for the message. With "-p COM1 -p com01" both names reach
    // COM number 1 and the second is refused. The ports themselves keep the user's spelling.
    std::vector<std::string> seen;
    for (const std::string& port : options.ports) {
        if (port.empty()) return usage("--port: the name is empty");
        std::string device;
        if (!devicePath(port, device))
            return usage("--port " + port + ": COM ports are COM1 to COM" + std::to_string(kMaxComNumber));
        const std::string key = sameDeviceKey(device);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == key)
                return usage("--port " + port + ": the same port as --port " + options.ports[i]);
        }
        seen.push_back(key);
    }
    return std::nullopt;
}

// Maps COMn, in any case, to a device path and passes any other name through unchanged, so "COM"
// alone or "COM1x" counts as a device name. False means a COM name whose number is not usable;
// device is then left as it was.
bool devicePath(const std::string& port, std::string& device) {
    const bool com = port.size() > 3 && std::toupper(static_cast<unsigned char>(port[0])) == 'C' &&
                     std::toupper(static_cast<unsigned char>(port[1])) == 'O' &&
                     std::toupper(static_cast<unsigned char>(port[2])) == 'M' &&
                     port.find_first_not_of("0123456789", 3) == std::string::npos;
    if (!com) {
        device = port;
        return true;
    }
    // At most three digits, leading zeros included, which also keeps stoi from overflowing:
    // "COM001" goes on as 1, "COM0001" is refused.
    if (port.size() > 6) return false;
    char path[4096];
    if (!comDevicePath(std::stoi(port.substr(3)), path, sizeof path)) return false;
    device = path;
    return true;
}

}  // namespace teldo::flash
