/*
 * Keeps a request, in-service and mask bit per IRQ: pending() chooses from them, acknowledge()
 * starts a level's service and command() ends it, which lets equal and lower levels through again.
 */
#include "dos/pc/pic.h"

namespace teldo::pc {

namespace {

uint8_t bitOf(int irq) { return static_cast<uint8_t>(1u << irq); }

}  // namespace

void Pic::setLevel(int irq, bool high) {
    if (high) {
        irr_ |= bitOf(irq);
    } else {
        irr_ &= static_cast<uint8_t>(~bitOf(irq));
    }
}

int Pic::pending() const {
    // With IRQ 4 in service, a request on IRQ 3 is reached first and can nest, but IRQ 5 waits.
    for (int n = 0; n < 8; ++n) {
        const uint8_t bit = bitOf(n);
        if (isr_ & bit) return -1;  // this level or a higher one is being served
        if ((irr_ & bit) && !(imr_ & bit)) return n;
    }
    return -1;
}

void Pic::acknowledge(int irq) {
    irr_ &= static_cast<uint8_t>(~bitOf(irq));
    isr_ |= bitOf(irq);
}

void Pic::command(uint8_t value) {
    if (value == kNonSpecificEoi) {
        for (int n = 0; n < 8; ++n) {
            if (isr_ & bitOf(n)) {
                isr_ &= static_cast<uint8_t>(~bitOf(n));
                return;
            }
        }
    } else if ((value & 0xF8) == kSpecificEoi) {
        isr_ &= static_cast<uint8_t>(~bitOf(value & 7));
    }
}

}  // namespace teldo::pc
