/*
 * Plays a script of received bytes into a UART and records what it sends: arrive() keeps the queue
 * in time order, deliverDue() hands over its front, and transmit() logs each byte before a
 * responder may queue an answer.
 */
#include "dos/pc/scripted_line.h"

#include <algorithm>

namespace teldo::pc {

void ScriptedLine::arrive(Nanos at, uint8_t byte, uint8_t errors) {
    const Arrival a{at, byte, errors};
    // Inserting after equal times keeps bytes due together in the order they were added.
    auto pos = std::upper_bound(arrivals_.begin(), arrivals_.end(), a,
                                [](const Arrival& x, const Arrival& y) { return x.at < y.at; });
    arrivals_.insert(pos, a);
}

void ScriptedLine::arrive(Nanos at, const uint8_t* bytes, int count, Nanos spacing) {
    for (int i = 0; i < count; ++i) arrive(at + i * spacing, bytes[i]);
}

std::vector<uint8_t> ScriptedLine::sentBytes() const {
    std::vector<uint8_t> out;
    for (const Sent& s : sent_) out.push_back(s.byte);
    return out;
}

void ScriptedLine::transmit(uint8_t byte) {
    const Nanos at = now_ ? now_() : 0;
    sent_.push_back(Sent{at, byte});
    if (responder_) responder_(*this, byte, at);
}

void ScriptedLine::setFormat(uint16_t divisor, uint8_t format) {
    divisor_ = divisor;
    format_ = format;
}

void ScriptedLine::setModemControl(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
}

Nanos ScriptedLine::nextArrival() const { return arrivals_.empty() ? kNever : arrivals_.front().at; }

void ScriptedLine::deliverDue(Nanos t, Uart& uart) {
    size_t n = 0;
    while (n < arrivals_.size() && arrivals_[n].at <= t) {
        // A byte the UART refuses is counted and still erased below, so it is not offered again.
        if (!uart.receive(arrivals_[n].byte, arrivals_[n].errors, arrivals_[n].at)) ++refused_;
        ++n;
    }
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<long>(n));
}

}  // namespace teldo::pc
