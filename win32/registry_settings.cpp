#include "win32/registry_settings.h"

#include <vector>

#include "win32/ui_metrics.h"

namespace teldo::win32 {
namespace {

const wchar_t kUserKey[] = L"Software\\Zelvic908";
const wchar_t kMachineKey[] = L"SOFTWARE\\Zelvic908";

// The key to read from, nullptr when neither is there.
HKEY openForReading() {
    HKEY key = nullptr;
    const LSTATUS user = RegOpenKeyExW(HKEY_CURRENT_USER, kUserKey, 0, KEY_QUERY_VALUE, &key);
    if (user == ERROR_SUCCESS) return key;
    if (user != ERROR_FILE_NOT_FOUND) return nullptr;
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_QUERY_VALUE | view, &key) == ERROR_SUCCESS)
            return key;
    }
    return nullptr;
}

}  // namespace

bool RegistrySettings::read(const char* name, std::string& text) {
    HKEY key = openForReading();
    if (key == nullptr) return false;
    const std::wstring value = wide(name);
    bool ok = false;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // Room for a terminator the stored value may lack.
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = size;
        if (RegQueryValueExW(key, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &got) == ERROR_SUCCESS) {
            data[got / sizeof(wchar_t)] = L'\0';
            text = utf8(data.data());
            ok = true;
        }
    }
    RegCloseKey(key);
    return ok;
}

void RegistrySettings::write(const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const std::wstring data = wide(text.c_str());
    RegSetValueExW(key, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

}  // namespace teldo::win32
