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

// The document of --json. file: the file's path, empty for --read-info and --write-id
// (null then). withInfo adds "info" to each target.
nlohmann::ordered_json jsonDocument(const std::string& file, const PageRange& range,
                                    const std::vector<TargetReport>& targets, bool withInfo);

struct SerialDevice;
// The document of --list-ports --json: one object per device.
nlohmann::ordered_json portListJson(const std::vector<SerialDevice>& devices);

// The end table: a header line and one line per target.
std::string resultTable(const std::vector<TargetReport>& targets);

// One line of the progress display for a target, at most width characters.
std::string progressLine(const std::string& port, bool connected, int done, int total,
                         double secondsSending, int width);

// 0 all ok; one target: its own status; several: 130 when interrupted, else 1.
int exitStatus(const std::vector<TargetReport>& targets);
int exitStatus(Result result);

}  // namespace teldo::flash
