/*
 * Turns the text form of a fault into a Fault, and decides for a request which fault it is to
 * suffer. parseFault works on a local copy and hands it over once the whole text is understood.
 * FaultTable::pick goes through the listed faults first and turns to the random ones when none
 * matches. The mutex covers the list, which add and clear change; the rate and the kinds stay as
 * the constructor set them.
 */
#include "sim/faults.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "link/protocol.h"

namespace teldo::sim {

const char* faultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Status: return "status";
    case FaultKind::NoReply: return "noreply";
    case FaultKind::WrongHeader: return "header";
    case FaultKind::WrongAddress: return "address";
    case FaultKind::Noise: return "noise";
    case FaultKind::SplitReply: return "split";
    case FaultKind::LateReply: return "late";
    case FaultKind::Vanish: return "vanish";
    case FaultKind::ExtraReply: return "extra";
    }
    // Reached by a value outside the enumeration.
    return "?";
}

namespace {

constexpr long kMaxExtraDelayMs = 60000;

// Takes the whole text as one number from 0 to max and sets value only on success. errno is
// cleared first because strtol reports overflow through it, and *end finds leftovers, so "12x"
// fails. A sign or a leading space is refused here since strtol would accept it.
bool parseNumber(const std::string& text, int base, long max, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v < 0 || v > max || text[0] == '-' || text[0] == '+' ||
        text[0] == ' ')
        return false;
    value = v;
    return true;
}

}  // namespace

// The first two colons split the text: "1F00:2:noise" puts noise on the second request for 0x1F00.
// On an error fault keeps its old value.
bool parseFault(const std::string& text, RequestKind request, Fault& fault, std::string& error) {
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        error = "fault '" + text + "': expected ADDR:ATTEMPT:KIND";
        return false;
    }
    Fault f;
    f.request = request;
    std::string address = text.substr(0, first);
    const std::string attempt = text.substr(first + 1, second - first - 1);
    const std::string kind = text.substr(second + 1);
    long value = 0;
    if (address == "*") {
        f.address = -1;
    } else {
        // The prefix is cut when something follows it: "0x1F00" becomes "1F00". A bare "0x" stays
        // as it is, and parseNumber fails at its x.
        if (address.size() > 2 && address[0] == '0' && (address[1] == 'x' || address[1] == 'X'))
            address = address.substr(2);
        if (!parseNumber(address, 16, 0xFFFF, value)) {
            error = "fault '" + text + "': address must be hexadecimal 0000 to FFFF or *";
            return false;
        }
        f.address = static_cast<int>(value);
    }
    if (attempt == "*") {
        f.attempt = 0;
    } else if (parseNumber(attempt, 10, INT_MAX, value) && value >= 1) {
        f.attempt = static_cast<int>(value);
    } else {
        error = "fault '" + text + "': attempt must be a number from 1 or *";
        return false;
    }
    // The kinds that take no value and must match the whole word; status and extra carry a value
    // after the '=' and are read below.
    static constexpr struct {
        const char* name;
        FaultKind kind;
    } kKinds[] = {{"noreply", FaultKind::NoReply}, {"header", FaultKind::WrongHeader},
                  {"address", FaultKind::WrongAddress}, {"noise", FaultKind::Noise},
                  {"split", FaultKind::SplitReply}, {"late", FaultKind::LateReply},
                  {"vanish", FaultKind::Vanish}};
    bool known = false;
    for (const auto& k : kKinds) {
        if (kind == k.name) {
            f.kind = k.kind;
            known = true;
        }
    }
    if (!known && kind.rfind("status=", 0) == 0) {
        const std::string number = kind.substr(7);
        // Decimal unless 0x leads: "status=0x10" gives 16, "status=10" gives 10.
        const bool hex = number.size() > 2 && number[0] == '0' && (number[1] == 'x' || number[1] == 'X');
        if (parseNumber(hex ? number.substr(2) : number, hex ? 16 : 10, 255, value)) {
            f.kind = FaultKind::Status;
            f.status = static_cast<std::uint8_t>(value);
            known = true;
        } else {
            error = "fault '" + text + "': status must be 0 to 255";
            return false;
        }
    }
    if (!known && kind.rfind("extra=", 0) == 0) {
        if (!parseNumber(kind.substr(6), 10, kMaxExtraDelayMs, value)) {
            error = "fault '" + text + "': extra must be 0 to 60000 ms";
            return false;
        }
        f.kind = FaultKind::ExtraReply;
        f.delayMs = static_cast<int>(value);
        known = true;
    }
    if (!known) {
        error = "fault '" + text +
                "': kind must be status=N, noreply, header, address, noise, split, late, vanish or "
                "extra=MS";
        return false;
    }
    fault = f;
    return true;
}

FaultTable::FaultTable(std::vector<Fault> faults, std::uint32_t seed, double rate,
                       std::vector<FaultKind> kinds)
    : faults_(std::move(faults)), random_(seed), rate_(rate), kinds_(std::move(kinds)) {}

void FaultTable::add(const Fault& fault) {
    // The new fault goes to the end of the list, so an earlier one that matches the same request
    // still wins.
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back(fault);
}

void FaultTable::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

// A listed fault is not used up by a match: with attempt 0 it hits again at the next request,
// until clear() empties the list. When the result is false, fault is left untouched.
bool FaultTable::pick(RequestKind kind, std::uint16_t address, int attempt, Fault& fault) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Fault& f : faults_) {
            if (f.request == kind && (f.address < 0 || f.address == address) &&
                (f.attempt == 0 || f.attempt == attempt)) {
                fault = f;
                return true;
            }
        }
    }
    // Leaving before the draw keeps the generator's sequence tied to the page writes that get this
    // far, so the same seed and the same requests bring the same faults.
    if (kind != RequestKind::PageWrite || rate_ <= 0) return false;
    if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= rate_) return false;
    // Never vanish, and late only when asked for by name: a random run is to end, and in
    // reasonable time.
    static constexpr Fault kRandom[] = {
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, static_cast<std::uint8_t>(TargetStatus::ChecksumError)},
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, static_cast<std::uint8_t>(TargetStatus::AddressError)},
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, static_cast<std::uint8_t>(TargetStatus::Timeout)},
        {RequestKind::PageWrite, -1, 0, FaultKind::Status, 7},
        {RequestKind::PageWrite, -1, 0, FaultKind::NoReply, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::WrongHeader, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::WrongAddress, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::Noise, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::SplitReply, 0},
        {RequestKind::PageWrite, -1, 0, FaultKind::LateReply, 0},
    };
    constexpr int kKinds = static_cast<int>(sizeof kRandom / sizeof kRandom[0]);
    const Fault* allowed[kKinds];
    int count = 0;
    for (const Fault& f : kRandom) {
        const bool named = std::find(kinds_.begin(), kinds_.end(), f.kind) != kinds_.end();
        // Each allowed row is equally likely, so Status with its four rows comes up more often:
        // with kinds_ empty nine rows are allowed and it gets four draws in nine.
        if (named || (kinds_.empty() && f.kind != FaultKind::LateReply)) allowed[count++] = &f;
    }
    // kinds_ may name only kinds that have no row above, such as Vanish; the range 0 to count - 1
    // would then be empty.
    if (count == 0) return false;
    fault = *allowed[std::uniform_int_distribution<int>(0, count - 1)(random_)];
    return true;
}

}  // namespace teldo::sim
