#include "tools/flash/report.h"

#include "tools/flash/options.h"
#include "tools/flash/port_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace teldo::flash {
namespace {

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

std::string infoText(const RunOutcome& run) {
    if (run.blocksRead < 2) return {};
    const auto* text = reinterpret_cast<const char*>(run.info[1]);
    return std::string(text, strnlen(text, kPageSize));
}

double millis(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

}  // namespace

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
        nlohmann::ordered_json usb = nullptr;
        if (d.usb) {
            usb = {{"vid", d.usb->vendorId}, {"pid", d.usb->productId}, {"manufacturer", d.usb->manufacturer},
                   {"product", d.usb->product}, {"serial", d.usb->serial}};
        }
        doc.push_back({{"device", d.device}, {"com", d.comNumbers}, {"by_id", d.byId}, {"usb", usb}});
    }
    return doc;
}

nlohmann::ordered_json jsonDocument(const std::string& file, const PageRange& range,
                                    const std::vector<TargetReport>& targets, bool withInfo) {
    nlohmann::ordered_json doc;
    doc["file"] = file.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(file);
    doc["targets"] = nlohmann::ordered_json::array();
    for (const TargetReport& target : targets) {
        TargetOutcome refused;
        refused.result = Result::Refused;
        const TargetOutcome& outcome = target.outcome != nullptr ? *target.outcome : refused;
        nlohmann::ordered_json entry;
        entry["port"] = target.port;
        entry["device"] = target.device;
        entry["result"] = resultName(outcome.result);
        const RunOutcome& run = outcome.run;
        entry["pages"] = run.pagesSent;
        entry["bytes"] = run.pagesSent * kPageSize;
        entry["start"] = hex4(static_cast<unsigned>(range.startPage * kPageSize));
        entry["end"] = hex4(static_cast<unsigned>((range.endPage + 1) * kPageSize - 1));
        entry["seconds"] = millis(outcome.seconds);
        entry["failed_attempts"] = nlohmann::ordered_json::array();
        for (int i = 0; i < run.failedCount; ++i) {
            const FailedAttempt& attempt = run.failed[i];
            entry["failed_attempts"].push_back({{"page", hex4(attempt.address)}, {"message", attempt.message}});
        }
        if (outcome.portFailed) {
            char message[512];
            portFailureReason(outcome.portFailure, message, sizeof message);
            entry["error"] = {{"step", portStepName(outcome.portFailure.step)},
                              {"code", outcome.portFailure.code},
                              {"message", message}};
        } else {
            entry["error"] = nullptr;
        }
        if (withInfo) {
            // The first block starts with the ID (kept twice); the second holds the text.
            entry["info"] = run.blocksRead > 0
                                ? nlohmann::ordered_json{{"id", run.info[0][0]}, {"text", infoText(run)}}
                                : nlohmann::ordered_json(nullptr);
        }
        doc["targets"].push_back(std::move(entry));
    }
    return doc;
}

std::string resultTable(const std::vector<TargetReport>& targets) {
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

std::string progressLine(const std::string& port, bool connected, int done, int total,
                         double secondsSending, int width) {
    char line[512];
    if (!connected || total <= 0) {
        std::snprintf(line, sizeof line, "%s  waiting for the target", port.c_str());
    } else {
        constexpr int kBar = 24;
        const int filled = std::clamp(done * kBar / total, 0, kBar);
        char bar[kBar + 1];
        for (int i = 0; i < kBar; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kBar] = '\0';
        const double rate = secondsSending > 0 ? done * kPageSize / secondsSending : 0;
        const double left = done > 0 ? (total - done) * secondsSending / done : 0;
        const int leftSeconds = static_cast<int>(std::lround(left));
        std::snprintf(line, sizeof line, "%s  [%s] %d/%d pages %3d%%  %.0f B/s  %d:%02d left",
                      port.c_str(), bar, done, total, done * 100 / total, rate, leftSeconds / 60,
                      leftSeconds % 60);
    }
    std::string text = line;
    if (width > 0 && text.size() > static_cast<std::size_t>(width)) text.resize(static_cast<std::size_t>(width));
    return text;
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
    return kExitFailed;
}

int exitStatus(const std::vector<TargetReport>& targets) {
    auto resultOf = [](const TargetReport& t) {
        return t.outcome != nullptr ? t.outcome->result : Result::Refused;
    };
    if (targets.size() == 1) return exitStatus(resultOf(targets.front()));
    bool allOk = true;
    bool interrupted = false;
    bool refused = false;
    for (const TargetReport& t : targets) {
        allOk = allOk && resultOf(t) == Result::Ok;
        interrupted = interrupted || resultOf(t) == Result::Interrupted;
        refused = refused || resultOf(t) == Result::Refused;
    }
    if (allOk) return kExitOk;
    if (interrupted) return kExitInterrupted;
    if (refused) return kExitRefused;
    return kExitFailed;
}

}  // namespace teldo::flash
