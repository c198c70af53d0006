/*
 * Appends fixed file names by plain concatenation, so a non-empty folder must end in its
 * separator.
 */
#include "download/file_locations.h"

namespace teldo {

std::string historyFileName(std::string_view folder) {
    return std::string(folder) + "TELDO.his";
}

std::string desktopFileName(std::string_view folder) {
    return std::string(folder) + "TELDO.txt";
}

}  // namespace teldo
