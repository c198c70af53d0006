// The settings routines on the program's INI file, with Qt texts, for the window tests.
#pragma once
#include <QString>

#include "desktop/settings.h"
#include "gui/settings.h"

namespace teldo {

// The inner call passes a store first, which selects the std::string overload instead of calling
// this one again.
inline QString ReadRegString(const QString& name, const QString& defaultValue) {
    IniSettings store;
    return QString::fromStdString(
        ReadRegString(store, name.toUtf8().constData(), defaultValue.toStdString()));
}
// Returns the whole IntResult, so a test can check ok() as well as value().
inline IntResult ReadRegInt(const QString& name, int defaultValue) {
    IniSettings store;
    return ReadRegInt(store, name.toUtf8().constData(), defaultValue);
}
inline bool ReadRegBool(const QString& name, bool defaultValue) {
    IniSettings store;
    return ReadRegBool(store, name.toUtf8().constData(), defaultValue);
}
// The store lives for this one call. Later reads build their own, so a changed TELDO_SETTINGS can
// take effect between two calls.
inline void WriteRegString(const QString& name, const QString& value) {
    IniSettings store;
    WriteRegString(store, name.toUtf8().constData(), value.toStdString());
}
inline void WriteRegInt(const QString& name, int value) {
    IniSettings store;
    WriteRegInt(store, name.toUtf8().constData(), value);
}
inline void WriteRegBool(const QString& name, bool value) {
    IniSettings store;
    WriteRegBool(store, name.toUtf8().constData(), value);
}

}  // namespace teldo
