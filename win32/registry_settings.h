// The desktop program's settings store on Windows: string values under
// HKEY_CURRENT_USER\Software\Zelvic908. While the user has no such key, the values are read
// from HKEY_LOCAL_MACHINE\SOFTWARE\Zelvic908 (where the old program kept them; a 32-bit
// program's view first), which is never written: a normal user cannot write there.
#pragma once
#include "desktop/front.h"

namespace teldo::win32 {

class RegistrySettings final : public SettingsStore {
public:
    bool read(const char* name, std::string& text) override;
    void write(const char* name, const std::string& text) override;
    std::string location() const override { return "HKEY_CURRENT_USER\\Software\\Zelvic908"; }
    // A registry key is the user's own: nothing to refuse.
    std::string refusal() const override { return {}; }
};

}  // namespace teldo::win32
