// The desktop program's settings: named string values under the key path
// "SOFTWARE/Zelvic908" of an INI file. Integers are stored as decimal text, booleans as
// "True"/"False", so the file reads the same as the registry values it stands for.
//
// The file is settingsFilePath() of link/com_path.h: $TELDO_SETTINGS when that is set and
// not empty, otherwise $XDG_CONFIG_HOME/teldo/teldowin.ini or ~/.config/teldo/teldowin.ini.
// Its [Ports] group maps COM numbers to devices.
//
// Every routine opens the store, does its one read or write and closes it again. Readers
// give their default when the store or the value is missing or cannot be read; writers
// store nothing when the store cannot be written. Nothing here throws.
// GUI thread only (QSettings objects are created and dropped per call).
#pragma once
#include <QString>

namespace teldo {

QString settingsFilePath();

// The outcome of ReadRegInt: a value, or the text that the desktop program shows in its
// error box ("'abc' is not a valid integer value") when the stored text is not a number.
class IntResult {
public:
    static IntResult success(int value) { return IntResult(value, QString()); }
    static IntResult failure(const QString& error) { return IntResult(0, error); }
    bool ok() const { return error_.isEmpty(); }
    int value() const { return value_; }
    const QString& error() const { return error_; }
private:
    IntResult(int value, const QString& error) : value_(value), error_(error) {}
    int value_;
    QString error_;
};

QString ReadRegString(const QString& name, const QString& defaultValue);
// Signed decimal text (an optional sign, then digits, 32 bits); empty or missing: default.
IntResult ReadRegInt(const QString& name, int defaultValue);
// true for exactly "True", false for exactly "False"; any other text or none: default.
bool ReadRegBool(const QString& name, bool defaultValue);

void WriteRegString(const QString& name, const QString& value);
void WriteRegInt(const QString& name, int value);
void WriteRegBool(const QString& name, bool value);

}  // namespace teldo
