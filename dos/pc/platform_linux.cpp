#include "dos/pc/platform_linux.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "dos/pc/console.h"
// The host's own COM line; the rest of the machine is the same on both hosts.
#ifdef _WIN32
#include "dos/pc/host_line_win32.h"
#else
#include "dos/pc/host_line.h"
#endif
#include "link/com_path.h"

namespace teldo {

namespace pc {

namespace {

constexpr int kPathSize = 256;

class HostComProvider final : public ComProvider {
public:
    Line* openCom(int n, UartChip& chip) override {
        char path[kPathSize];
        if (!comDevicePath(n, path, kPathSize)) return nullptr;
        HostLine& line = lines_[n - 1];
        if (const int error = line.open(path); error != 0) {
            // The BIOS table shows no port, and the program says only that; this says why.
            char text[2 * kPathSize];
            line.failureText(n, path, error, text, sizeof text);
            fprintf(stderr, "teldo: %s\n", text);
            return nullptr;
        }
        chip = UartChip::Ns16550A;
        return &line;
    }
private:
    HostLine lines_[VirtualPc::kComPorts];
};

int64_t epochMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct HostMachine {
    HostClock clock;
    HostComProvider provider;
    VirtualPc pc{clock, epochMs()};
    HostMachine() {
        pc.setComProvider(&provider);
        pc.makeCurrent();
        prepareConsole();
    }
};

}  // namespace

VirtualPc& machine() {
    if (VirtualPc* pc = VirtualPc::current()) return *pc;
    static HostMachine host;  // its lines go back as found when the program ends
    host.pc.makeCurrent();
    return host.pc;
}

}  // namespace pc

}  // namespace teldo
