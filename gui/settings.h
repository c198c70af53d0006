// The desktop program's settings store on Linux: named string values under the key path
// "SOFTWARE/Zelvic908" of an INI file, through QSettings.
//
// The file is settingsFilePath() of link/com_path.h: $TELDO_SETTINGS when that is set and
// not empty, otherwise $XDG_CONFIG_HOME/teldo/teldowin.ini or ~/.config/teldo/teldowin.ini.
// Its [Ports] group maps COM numbers to devices. It is the program's own file: where others
// may write in its folder, a symlink in its place is neither read nor written through, and
// only a regular file is used (openOwnFile's rule).
// GUI thread only (a QSettings object is made and dropped per call).
#pragma once
#include <QString>

#include "desktop/front.h"

namespace teldo {

QString settingsFilePath();

class IniSettings final : public SettingsStore {
public:
    bool read(const char* name, std::string& text) override;
    void write(const char* name, const std::string& text) override;
    std::string location() const override { return settingsFilePath().toStdString(); }
    std::string refusal() const override;
};

}  // namespace teldo
