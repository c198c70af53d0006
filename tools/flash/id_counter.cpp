/*
 * Hands out board IDs from a shared counter file. Each operation gives update() a function that
 * sees the file's text and returns its replacement, or nothing to leave it alone, so reading,
 * deciding and writing happen under one file lock. The mutex lines up threads that share a counter
 * object before they reach that lock.
 */
#include "tools/flash/id_counter.h"

#include <cctype>

namespace teldo::flash {

int parseIdText(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    long value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        value = value * 10 + (text[at] - '0');
        // Tested after each digit, so value never exceeds 1000000 * 10 + 9 and fits a 32-bit long.
        if (value > 1000000) return -1;
    }
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return digits > 0 && at == text.size() ? static_cast<int>(value) : -1;
}

namespace {

bool usable(int id, const std::string& path, std::string& error) {
    if (id < 0) {
        error = path + ": no decimal number in it";
        return false;
    }
    if (id > kMaxId) {
        error = path + ": the ID " + std::to_string(id) + " is beyond " + std::to_string(kMaxId);
        return false;
    }
    return true;
}

}  // namespace

bool IdCounter::peek(int& id, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    int found = -1;
    if (!update([&](const std::string& text) -> std::optional<std::string> {
            found = parseIdText(text);
            return std::nullopt;
        }, error))
        return false;
    id = found;
    return usable(found, path_, error);
}

bool IdCounter::take(int& id, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool ok = false;
    std::string why;
    if (!update([&](const std::string& text) -> std::optional<std::string> {
            const int found = parseIdText(text);
            if (!usable(found, path_, why)) return std::nullopt;
            id = found;
            ok = true;
            // Taking 255 leaves 256 in the file, which usable() refuses for the next board.
            return std::to_string(found + 1) + "\n";
        }, error))
        return false;
    if (!ok) error = why;
    return ok;
}

void IdCounter::giveBack(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string ignored;
    update([&](const std::string& text) -> std::optional<std::string> {
        // After 7 was taken the file says 8 and goes back to 7; if it says 9 by now, 7 stays
        // skipped.
        if (parseIdText(text) != id + 1) return std::nullopt;
        return std::to_string(id) + "\n";
    }, ignored);
}

}  // namespace teldo::flash
