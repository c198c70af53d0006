// The Machine of dos/platform.h on a host (Linux or Windows): a virtual PC on the host's
// clock, with COM1 and COM2 on the devices of TELDO_COM1 / TELDO_COM2 (link/com_path.h),
// opened when the driver first looks for them, and the host's console as its keyboard.
#include <stdio.h>
#include <time.h>

#include "dos/pc/console.h"
#include "dos/pc/host_line.h"
#include "dos/platform.h"
#include "link/com_path.h"

namespace teldo {

namespace {

constexpr int kPathSize = 256;

class HostComProvider final : public pc::ComProvider {
public:
    pc::Line* openCom(int n, pc::UartChip& chip) override {
        char path[kPathSize];
        if (!comDevicePath(n, path, kPathSize)) return nullptr;
        pc::HostLine& line = lines_[n - 1];
        if (const int error = line.open(path); error != 0) {
            // The BIOS table shows no port, and the program says only that; this says why.
            char text[2 * kPathSize];
            line.failureText(n, path, error, text, sizeof text);
            fprintf(stderr, "teldo: %s\n", text);
            return nullptr;
        }
        chip = pc::UartChip::Ns16550A;
        return &line;
    }
private:
    pc::HostLine lines_[pc::VirtualPc::kComPorts];
};

int64_t epochMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// Torn down in reverse: the PC, then its lines (back as found), then the console (the exit
// signals stay caught until the lines are given back).
struct Machine::Parts {
    pc::HostClock clock;
    pc::Console console;
    HostComProvider provider;
    pc::VirtualPc pc{clock, epochMs()};
};

Machine::Machine() : parts_(new Parts) {
    parts_->pc.setComProvider(&parts_->provider);
    parts_->pc.setKeyboard(&parts_->console);
    parts_->pc.makeCurrent();
}

Machine::~Machine() { delete parts_; }

}  // namespace teldo
