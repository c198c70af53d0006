#include "image/host_names.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace teldo {

std::FILE* openFile(const char* name, const char* mode) { return std::fopen(name, mode); }

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string absoluteName(const char* name) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? std::string(name) : path.string();
}

}  // namespace teldo
