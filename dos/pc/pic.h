// The master 8259 as the PC's BIOS programs it: edge-triggered requests, fixed priority
// (IRQ 0 highest), a mask register and an in-service register cleared by end of interrupt.
#pragma once
#include <stdint.h>

namespace teldo::pc {

class Pic {
public:
    static constexpr uint8_t kNonSpecificEoi = 0x20;
    static constexpr uint8_t kSpecificEoi = 0x60;

    explicit Pic(uint8_t mask) : imr_(mask) {}

    // A device's interrupt line: a rising edge latches the request; dropping the line
    // before it is acknowledged withdraws it.
    void setLevel(int irq, bool high);
    // The request the processor would take now (unmasked, above everything in service),
    // or -1.
    int pending() const;
    // INTA: the request moves to in-service.
    void acknowledge(int irq);
    // OCW2 written to port 0x20; initialisation and OCW3 commands are not modelled.
    void command(uint8_t value);

    uint8_t requests() const { return irr_; }
    uint8_t inService() const { return isr_; }
    uint8_t mask() const { return imr_; }
    void setMask(uint8_t mask) { imr_ = mask; }

private:
    uint8_t irr_ = 0, isr_ = 0, imr_;
};

}  // namespace teldo::pc
