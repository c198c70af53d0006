// The settings routines over a SettingsStore: integers as signed decimal text, booleans as
// "True"/"False", so an INI file reads the same as the registry values it stands for.
// Readers give their default when the value is missing, empty or unreadable; writers store
// nothing when the store cannot be written. Nothing here throws.
#pragma once
#include <string>

#include "desktop/front.h"

namespace teldo {

// The outcome of ReadRegInt: a value, or the text for the framework's error box
// ("'abc' is not a valid integer value") when the stored text is not a number.
class IntResult {
public:
    static IntResult success(int value) { return IntResult(value, std::string()); }
    static IntResult failure(std::string error) { return IntResult(0, std::move(error)); }
    bool ok() const { return error_.empty(); }
    int value() const { return value_; }
    const std::string& error() const { return error_; }
private:
    IntResult(int value, std::string error) : value_(value), error_(std::move(error)) {}
    int value_;
    std::string error_;
};

std::string ReadRegString(SettingsStore& store, const char* name, const std::string& defaultValue);
// An optional sign, then decimal digits, within 32 bits; empty or missing: the default.
IntResult ReadRegInt(SettingsStore& store, const char* name, int defaultValue);
// true for exactly "True", false for exactly "False"; any other text or none: the default.
bool ReadRegBool(SettingsStore& store, const char* name, bool defaultValue);

void WriteRegString(SettingsStore& store, const char* name, const std::string& value);
void WriteRegInt(SettingsStore& store, const char* name, int value);
void WriteRegBool(SettingsStore& store, const char* name, bool value);

}  // namespace teldo
