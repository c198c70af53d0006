/*
 * Turns run outcomes and progress snapshots into what the user sees: JSON documents, text lines
 * and tables, and the process's exit status. The functions keep no state between calls and only
 * read what they are given. A target whose outcome pointer is null counts as refused in the JSON,
 * the table and the exit status alike. JSON is built first as a document and then dumped through
 * jsonText, which copes with bytes that are not UTF-8. Progress lines are built from ProgressView
 * alone and shortened step by step to the width asked for.
 */
#include "tools/flash/report.h"

#include "tools/flash/options.h"
#include "tools/flash/port_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace teldo::flash {
namespace {

// The mask keeps the result at four digits, which the buffer relies on: 0x11F80 gives "1F80".
std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

// "76657AE9": every byte, whatever its code page.
std::string hexBytes(const std::string& text) {
    std::string hex;
    char two[3];
    for (unsigned char c : text) {
        // The loop variable is unsigned so that byte E9 prints as two digits; a negative char
        // would widen to FFFFFFE9 and be cut.
        std::snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    return hex;
}

// Seconds rounded to three decimals: 1.23456 becomes 1235 / 1000 = 1.235.
double millis(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

}  // namespace

std::string infoText(const RunOutcome& run) {
    // The text sits in the second block, so one block alone is not enough.
    if (run.blocksRead < 2) return {};
    const auto* text = reinterpret_cast<const char*>(run.info[1]);
    // A text may fill its block with no zero at the end, so the length is bounded by the page
    // size.
    return std::string(text, strnlen(text, kPageSize));
}

std::string describeDevice(const SerialDevice& device) {
    std::string line = device.device;
    for (int n : device.comNumbers) line += "  COM" + std::to_string(n);
    for (const std::string& name : device.byId) line += "  " + name;
    if (device.usb)
        line += "  USB " + device.usb->vendorId + ":" + device.usb->productId + " " + usbAdapterText(*device.usb);
    return line;
}

nlohmann::ordered_json portListJson(const std::vector<SerialDevice>& devices) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::array();
    for (const SerialDevice& d : devices) {
        // Stays null without an adapter, so each object has the "usb" key either way.
        nlohmann::ordered_json usb = nullptr;
        if (d.usb) {
            usb = {{"vid", d.usb->vendorId}, {"pid", d.usb->productId}, {"manufacturer", d.usb->manufacturer},
                   {"product", d.usb->product}, {"serial", d.usb->serial}};
        }
        doc.push_back({{"device", d.device}, {"com", d.comNumbers}, {"by_id", d.byId}, {"usb", usb}});
    }
    return doc;
}

// Keys without a value are written as null rather than left out. Only "id" and "info" depend on
// the options of the run.
nlohmann::ordered_json jsonDocument(const RunReport& run, const std::vector<TargetReport>& targets) {
    using json = nlohmann::ordered_json;
    const PageRange* range = run.range;
    // Both lambdas test for a missing range themselves because the target loop calls them without
    // a check.
    const auto start = [range] { return range != nullptr ? json(hex4(static_cast<unsigned>(range->startPage * kPageSize))) : json(nullptr); };
    // The end is the last byte inside the range: pages 2 to 3 end at 4 * kPageSize - 1.
    const auto end = [range] { return range != nullptr ? json(hex4(static_cast<unsigned>((range->endPage + 1) * kPageSize - 1))) : json(nullptr); };
    json doc;
    doc["file"] = run.file.empty() ? json(nullptr) : json(run.file);
    if (range != nullptr)
        doc["range"] = {{"start", start()}, {"end", end()}, {"pages", range->count}, {"bytes", range->count * kPageSize}};
    else
        doc["range"] = nullptr;
    doc["reason"] = run.reason.empty() ? json(nullptr) : json(run.reason);
    doc["targets"] = json::array();
    const auto refused = std::make_unique<TargetOutcome>();  // a run outcome's table: not for the stack
    // One refused outcome serves all the targets without their own; it carries the run's reason
    // and must outlive the loop's references to it.
    refused->result = Result::Refused;
    refused->reason = run.reason;
    for (const TargetReport& target : targets) {
        const TargetOutcome& outcome = target.outcome != nullptr ? *target.outcome : *refused;
        json entry;
        entry["port"] = target.port;
        entry["device"] = target.device;
        entry["result"] = resultName(outcome.result);
        entry["reason"] = outcome.reason.empty() ? json(nullptr) : json(outcome.reason);
        const RunOutcome& sent = outcome.run;
        entry["pages"] = sent.pagesSent;
        entry["bytes"] = sent.pagesSent * kPageSize;
        entry["start"] = start();
        entry["end"] = end();
        entry["seconds"] = millis(outcome.seconds);
        // --id, --id-from: the ID the board now holds; null when it got none.
        if (outcome.withId) entry["id"] = outcome.id >= 0 ? json(outcome.id) : json(nullptr);
        entry["failed_attempts"] = json::array();
        for (int i = 0; i < sent.failedCount; ++i) {
            const FailedAttempt& attempt = sent.failed[i];
            entry["failed_attempts"].push_back({{"page", hex4(attempt.address)}, {"message", attempt.message}});
        }
        if (outcome.portFailed) {
            // A port failure is stored as a step and a code, and its wording is made here.
            char message[512];
            portFailureReason(outcome.portFailure, message, sizeof message);
            entry["error"] = {{"step", portStepName(outcome.portFailure.step)},
                              {"code", outcome.portFailure.code},
                              {"message", message}};
        } else {
            entry["error"] = nullptr;
        }
        if (run.withInfo) {
            // The first block starts with the ID (kept twice); the second holds the text.
            const std::string text = infoText(sent);
            // After a single block the ID is known and the text is still empty. "text_hex" keeps
            // the exact bytes, since jsonText replaces what does not decode in "text".
            entry["info"] = sent.blocksRead > 0
                                ? json{{"id", sent.info[0][0]}, {"text", text}, {"text_hex", hexBytes(text)}}
                                : json(nullptr);
        }
        doc["targets"].push_back(std::move(entry));
    }
    return doc;
}

// By default dump throws on a string that is not valid UTF-8; the replace handler puts U+FFFD
// there, so a target's odd text cannot lose the whole document.
std::string jsonText(const nlohmann::ordered_json& doc) {
    return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string resultTable(const std::vector<TargetReport>& targets) {
    // The starting widths are the lengths of the headings "port" and "device"; longer values widen
    // the column for every line.
    std::size_t portWidth = 4;
    std::size_t deviceWidth = 6;
    for (const TargetReport& t : targets) {
        portWidth = std::max(portWidth, t.port.size());
        deviceWidth = std::max(deviceWidth, t.device.size());
    }
    std::string table;
    char line[1024];
    std::snprintf(line, sizeof line, "%-*s  %-*s  %-11s  %5s  %8s\n", static_cast<int>(portWidth),
                  "port", static_cast<int>(deviceWidth), "device", "result", "pages", "seconds");
    table += line;
    for (const TargetReport& t : targets) {
        const Result result = t.outcome != nullptr ? t.outcome->result : Result::Refused;
        std::snprintf(line, sizeof line, "%-*s  %-*s  %-11s  %5d  %8.2f\n",
                      static_cast<int>(portWidth), t.port.c_str(), static_cast<int>(deviceWidth),
                      t.device.c_str(), resultName(result), t.outcome != nullptr ? t.outcome->run.pagesSent : 0,
                      t.outcome != nullptr ? t.outcome->seconds : 0.0);
        table += line;
    }
    return table;
}

// A COM name wins over the device behind it, so "com3" gives "COM3" even when it is mapped to
// /dev/ttyUSB0. The length test demands at least one digit after the three letters.
std::string shortPortName(const std::string& port, const std::string& device) {
    if (port.size() > 3 && port.find_first_not_of("0123456789", 3) == std::string::npos &&
        (port[0] == 'C' || port[0] == 'c') && (port[1] == 'O' || port[1] == 'o') &&
        (port[2] == 'M' || port[2] == 'm'))
        return "COM" + port.substr(3);
    const std::string path = device.empty() ? port : device;
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return path;
    // /dev/pts/5: "5" alone says nothing
    if (path.find_first_not_of("0123456789", cut + 1) == std::string::npos && cut > 0) {
        // For /dev/pts/5 the last slash is at 8 and the one before at 4, which leaves "pts/5".
        // With no earlier slash the whole path is kept.
        const std::size_t parent = path.find_last_of("/\\", cut - 1);
        cut = parent == std::string::npos ? std::string::npos : parent;
    }
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

// A width of 0 or less means no limit. The cut counts bytes.
std::string fitted(std::string text, int width) {
    if (width > 0 && text.size() > static_cast<std::size_t>(width)) text.resize(static_cast<std::size_t>(width));
    return text;
}

// Rounds to the nearest second and never goes below zero: 89.6 gives "1:30". Minutes do not roll
// over into hours, so 3700 gives "61:40".
std::string minutes(double seconds) {
    const long whole = std::max(0L, std::lround(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// What a line says after the pages: the time left while pages go, else how it ended.
std::string ending(const ProgressView& t) {
    if (t.phase == Phase::Ended) {
        switch (t.result) {
            case Result::Ok: return "done";
            case Result::Interrupted: return "interrupted";
            default: return resultName(t.result);
        }
    }
    if (t.interrupted) return "interrupted";
    // Assumes the remaining pages go at the average pace so far: 25 of 100 pages in 10 s leave 75
    // * 10 / 25 = 30 s. Before the first page there is no pace, and the division must be avoided.
    const double left = t.done > 0 ? (t.total - t.done) * t.secondsSending / t.done : 0;
    return minutes(left) + " left";
}

}  // namespace

std::string progressLine(const ProgressView& t, int width) {
    const bool ended = t.phase == Phase::Ended;
    // A port error with no page total is taken as one from before sending; a later one falls
    // through and shows how far the pages got.
    if (t.phase == Phase::Opening || (ended && t.result == Result::PortError && t.total == 0))
        return fitted(t.name + (ended ? "  port error" : "  opening the port"), width);
    if (t.phase == Phase::Waiting || (ended && t.total == 0)) {
        const std::string state = ended ? ending(t) : t.interrupted ? "interrupted" : "waiting for the target";
        return fitted(t.name + "  " + state, width);
    }
    // Also keeps a zero total away from the divisions below.
    if (t.total <= 0) return fitted(t.name + "  " + (ended ? ending(t) : "reading"), width);
    // The clamp holds the percentage within 0 to 100 and both string lengths in the bar at zero or
    // more.
    const int done = std::clamp(t.done, 0, t.total);
    char pages[64];
    // The division rounds down, so 100% appears only when all pages are done: 199 of 200 shows
    // 99%.
    std::snprintf(pages, sizeof pages, "%d/%d pages %3d%%", done, t.total, done * 100 / t.total);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f B/s", t.secondsSending > 0 ? done * kPageSize / t.secondsSending : 0.0);
    const std::string end = ending(t);
    const auto bar = [&](int size) {
        const int filled = std::clamp(done * size / t.total, 0, size);
        return "[" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(size - filled), '.') + "] ";
    };
    // Narrower: the rate goes, then the bar shrinks and goes, then the word "pages".
    constexpr int kBar = 24;
    constexpr int kSmallestBar = 6;
    const std::string tail = std::string(pages) + "  " + end;
    std::string line = t.name + "  " + bar(kBar) + pages + "  " + rate + "  " + end;
    if (width <= 0 || line.size() <= static_cast<std::size_t>(width)) return line;
    // The 2 is the gap after the name, the 3 the brackets and the space after them. With "COM3", a
    // 28-character tail and width 50, room is 50 - 34 - 3 = 13, and the line comes to exactly 50.
    const int room = width - static_cast<int>(t.name.size() + 2 + tail.size()) - 3;
    if (room >= kSmallestBar) return t.name + "  " + bar(std::min(room, kBar)) + tail;
    line = t.name + "  " + tail;
    if (line.size() <= static_cast<std::size_t>(width)) return line;
    char shortPages[48];
    std::snprintf(shortPages, sizeof shortPages, "%d/%d %d%%", done, t.total, done * 100 / t.total);
    // The last form drops the word too: "0:30 left" becomes "0:30", while "done" stays as it is.
    const std::string brief = end.size() > 5 && end.compare(end.size() - 5, 5, " left") == 0 ? end.substr(0, end.size() - 5) : end;
    return fitted(t.name + " " + shortPages + " " + brief, width);
}

std::string summaryLine(const std::vector<ProgressView>& targets, int width) {
    int waiting = 0, sending = 0, ok = 0, notOk = 0, done = 0, total = 0;
    double left = 0;
    bool interrupted = false;
    for (const ProgressView& t : targets) {
        interrupted = interrupted || t.interrupted;
        if (t.phase == Phase::Ended) {
            ++(t.result == Result::Ok ? ok : notOk);
        } else if (t.phase == Phase::Sending) {
            ++sending;
            // Targets run side by side, so the gang's time left is that of its slowest sender, not
            // a sum.
            if (t.done > 0) left = std::max(left, (t.total - t.done) * t.secondsSending / t.done);
        } else {
            ++waiting;
        }
        // Targets without a page total yet add nothing, so the overall percentage can fall when
        // one of them starts.
        if (t.total > 0) {
            done += std::clamp(t.done, 0, t.total);
            total += t.total;
        }
    }
    char line[256];
    std::snprintf(line, sizeof line, "%zu targets: %d waiting, %d sending, %d done, %d not  %d/%d pages %3d%%  %s",
                  targets.size(), waiting, sending, ok, notOk, done, total, total > 0 ? done * 100 / total : 0,
                  interrupted ? "interrupted" : (minutes(left) + " left").c_str());
    return fitted(line, width);
}

int exitStatus(Result result) {
    switch (result) {
        case Result::Ok: return kExitOk;
        case Result::Failed: return kExitFailed;
        case Result::Refused: return kExitRefused;
        case Result::PortError: return kExitPortError;
        case Result::NoTarget: return kExitNoTarget;
        case Result::Interrupted: return kExitInterrupted;
    }
    // Reached only by a value outside the enumeration.
    return kExitFailed;
}

int exitStatus(const std::vector<TargetReport>& targets) {
    auto resultOf = [](const TargetReport& t) {
        return t.outcome != nullptr ? t.outcome->result : Result::Refused;
    };
    // A single target keeps its specific status, such as kExitNoTarget, which a group would fold
    // into kExitFailed.
    if (targets.size() == 1) return exitStatus(resultOf(targets.front()));
    // An empty list leaves this true and so returns kExitOk.
    bool allOk = true;
    bool interrupted = false;
    bool refused = false;
    for (const TargetReport& t : targets) {
        allOk = allOk && resultOf(t) == Result::Ok;
        interrupted = interrupted || resultOf(t) == Result::Interrupted;
        refused = refused || resultOf(t) == Result::Refused;
    }
    if (allOk) return kExitOk;
    // The order of the tests is the priority: one interrupted target outranks a refused one, and a
    // refused one outranks the rest. One ok and one port error give kExitFailed.
    if (interrupted) return kExitInterrupted;
    if (refused) return kExitRefused;
    return kExitFailed;
}

}  // namespace teldo::flash
