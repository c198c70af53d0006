#include "desktop/port_error_text.h"

namespace teldo {
namespace {

constexpr const char* kOpenCaptions[] = {
    "DO908 Vurivazevi error. Open serial port (CreateFile)",
    "DO908 Vurivazevi error. Open serial port (GetCommConfig)",
    "DO908 Vurivazevi error. Open serial port (GetCommProperties)",
    "DO908 Vurivazevi error. Open serial port (SetupComm)",
    "DO908 Vurivazevi error. Open serial port (GetCommState)",
    "DO908 Vurivazevi error. Open serial port (SetCommState)",
    "DO908 Vurivazevi error. Open serial port (SetCommTimeouts)",
};

}  // namespace

const char* portErrorCaption(const PortFailure& failure) {
    switch (failure.step) {
        case PortStep::Open:
        case PortStep::Configure: {
            const auto call = static_cast<unsigned>(failure.call);
            return call < sizeof kOpenCaptions / sizeof kOpenCaptions[0] ? kOpenCaptions[call]
                                                                          : kOpenCaptions[0];
        }
        case PortStep::Read: return "DO908 Vurivazevi error. Read serial port (ReadText)";
        case PortStep::Write: return "DO908 Vurivazevi error. Write serial port (WritePort)";
        case PortStep::ModemLine: return "DO908 Vurivazevi error. Reset line (EscapeCommFunction)";
    }
    return kOpenCaptions[0];
}

void portErrorBody(const PortFailure& failure, char* out, int size) {
    portFailureText(failure, true, out, size);
}

}  // namespace teldo
