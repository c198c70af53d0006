#include "desktop/settings.h"

#include <limits>

namespace teldo {
namespace {

std::string readText(SettingsStore& store, const char* name) {
    std::string text;
    if (!store.read(name, text)) return {};
    return text;
}

bool parseDecimal(const std::string& text, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                     : std::numeric_limits<int>::max();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

std::string ReadRegString(SettingsStore& store, const char* name, const std::string& defaultValue) {
    std::string text = readText(store, name);
    return text.empty() ? defaultValue : text;
}

IntResult ReadRegInt(SettingsStore& store, const char* name, int defaultValue) {
    const std::string text = readText(store, name);
    if (text.empty()) return IntResult::success(defaultValue);
    int value = 0;
    if (!parseDecimal(text, value)) return IntResult::failure("'" + text + "' is not a valid integer value");
    return IntResult::success(value);
}

bool ReadRegBool(SettingsStore& store, const char* name, bool defaultValue) {
    const std::string text = readText(store, name);
    if (text == "True") return true;
    if (text == "False") return false;
    return defaultValue;
}

void WriteRegString(SettingsStore& store, const char* name, const std::string& value) {
    store.write(name, value);
}

void WriteRegInt(SettingsStore& store, const char* name, int value) {
    store.write(name, std::to_string(value));
}

void WriteRegBool(SettingsStore& store, const char* name, bool value) {
    store.write(name, value ? "True" : "False");
}

}  // namespace teldo
