/*
 * Turns a PortFailure into text for the user, in two wordings. Both put the device first and take
 * the cause from portFailureReason, which joins the system's error text with the holder. No state
 * is kept between calls, and text that outgrows the caller's buffer is cut but still terminated.
 */
#include "link/port_failure.h"

#include <cstdio>

namespace teldo {

const char* portStepName(PortStep step) {
    switch (step) {
        case PortStep::Open: return "open";
        case PortStep::Configure: return "configure";
        case PortStep::Read: return "read";
        case PortStep::Write: return "write";
        case PortStep::ModemLine: return "modem line";
    }
    return "open";
}

void portFailureReason(const PortFailure& failure, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    char reason[256];
    systemErrorText(failure.code, reason, sizeof reason);
    // The sign of pid picks the wording: positive gives name and number, negative a name without a
    // number, 0 leaves the holder out.
    if (failure.holder.pid > 0)
        std::snprintf(out, static_cast<std::size_t>(size), "%s (held by %s, pid %d)", reason,
                      failure.holder.name, failure.holder.pid);
    else if (failure.holder.pid < 0)
        std::snprintf(out, static_cast<std::size_t>(size), "%s (held by %s)", reason, failure.holder.name);
    else
        std::snprintf(out, static_cast<std::size_t>(size), "%s", reason);
}

void portFailureText(const PortFailure& failure, bool multiLine, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    // The 16 extra bytes fit the longest prefix, "COM" (3), ten digits and " = " (3), ahead of a
    // full path and its terminator.
    char device[kDevicePathSize + 16];
    const bool named = failure.device[0] != '\0';
    if (failure.com >= 0 && named)
        std::snprintf(device, sizeof device, "COM%d = %s", failure.com, failure.device);
    else if (failure.com >= 0)
        std::snprintf(device, sizeof device, "COM%d", failure.com);
    else
        std::snprintf(device, sizeof device, "%s", named ? failure.device : "?");
    char reason[512];
    portFailureReason(failure, reason, sizeof reason);
    // Empty rather than null when there is none, so advice[0] can be tested below and the
    // separator dropped with it.
    const char* advice = portErrorAdvice(failure.code);
    std::snprintf(out, static_cast<std::size_t>(size), "%s: %s%s%s", device, reason,
                  advice[0] == '\0' ? "" : (multiLine ? "\n" : ". "), advice);
}

// Unlike portFailureText, leaves out the advice and shows the COM number only when the device name
// is empty.
void portFailureLine(const PortFailure& failure, char* out, int size) {
    if (out == nullptr || size <= 0) return;
    const char* doing = "open";
    switch (failure.step) {
        case PortStep::Open: doing = "open"; break;
        case PortStep::Configure: doing = "configure"; break;
        case PortStep::Read: doing = "read"; break;
        case PortStep::Write: doing = "write"; break;
        case PortStep::ModemLine: doing = "pulse the reset line"; break;
    }
    char device[kDevicePathSize + 16];
    if (failure.device[0] != '\0')
        std::snprintf(device, sizeof device, "%s", failure.device);
    else
        std::snprintf(device, sizeof device, "COM%d", failure.com);
    char reason[512];
    portFailureReason(failure, reason, sizeof reason);
    std::snprintf(out, static_cast<std::size_t>(size), "%s: cannot %s: %s", device, doing, reason);
}

}  // namespace teldo
