// What teldo-flash shows of its targets: the JSON document, the end table, a progress line
// and the exit status.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "download/page_range.h"
#include "tools/flash/target_run.h"

namespace teldo::flash {

// One target as the report sees it (the run may never have started: a refused file).
struct TargetReport {
    std::string port;
    std::string device;
    const TargetOutcome* outcome = nullptr;
};

// What the document says of the file and of the run as a whole.
struct RunReport {
    std::string file;              // empty: null (--read-info, --write-id)
    const PageRange* range = nullptr;  // the pages to send; nullptr: none (not loaded)
    std::string reason;            // why nothing was sent (a refused file), else empty
    bool withInfo = false;         // "info" for each target (--read-info)
};

// The document of --json. Texts that are not UTF-8 (a target's text in a code page, a
// file name) are kept with U+FFFD in place of what does not decode; dump it with
// jsonText.
nlohmann::ordered_json jsonDocument(const RunReport& run, const std::vector<TargetReport>& targets);
std::string jsonText(const nlohmann::ordered_json& doc);
// The text of the information block as read (0x1F80 up to its first zero), empty before.
std::string infoText(const RunOutcome& run);

struct SerialDevice;
// The document of --list-ports --json: one object per device.
nlohmann::ordered_json portListJson(const std::vector<SerialDevice>& devices);

// The end table: a header line and one line per target.
std::string resultTable(const std::vector<TargetReport>& targets);

// A target as its progress line shows it.
struct ProgressView {
    std::string name;  // shortPortName
    Phase phase = Phase::Opening;
    Result result = Result::Failed;  // once phase is Ended
    bool interrupted = false;        // Ctrl-C came: a run still going is being stopped
    int done = 0;
    int total = 0;
    double secondsSending = 0;
};

// "COM3", or the device's last path part ("ttyUSB0", "5" for /dev/pts/5 becomes "pts/5").
std::string shortPortName(const std::string& port, const std::string& device);

// One line of the progress display for a target, at most width characters: the name,
// pages, percent and time left always; the bar and the rate when they fit.
std::string progressLine(const ProgressView& target, int width);
// One line for a whole gang, for a terminal with fewer rows than targets.
std::string summaryLine(const std::vector<ProgressView>& targets, int width);

// 0 all ok; one target: its own status; several: 130 when interrupted, else 1.
// (An interrupt's own number replaces 130 in main.)
int exitStatus(const std::vector<TargetReport>& targets);
int exitStatus(Result result);

}  // namespace teldo::flash
