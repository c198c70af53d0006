#include "gui/settings.h"

#include <memory>

#include <QSettings>
#include <QVariant>

#include "link/com_path.h"

namespace teldo {
namespace {

const char kKeyPath[] = "SOFTWARE/Zelvic908";

// The same file that the port layer reads its [Ports] mapping from.
std::unique_ptr<QSettings> openStore() {
    char file[kDevicePathSize];
    if (!settingsFilePath(file, sizeof file)) file[0] = '\0';
    return std::make_unique<QSettings>(QString::fromLocal8Bit(file), QSettings::IniFormat);
}

}  // namespace

QString settingsFilePath() { return openStore()->fileName(); }

bool IniSettings::read(const char* name, std::string& text) {
    auto store = openStore();
    if (store->status() != QSettings::NoError) return false;
    store->beginGroup(QLatin1String(kKeyPath));
    const QVariant value = store->value(QString::fromUtf8(name));
    store->endGroup();
    if (value.typeId() != QMetaType::QString) return false;
    text = value.toString().toStdString();
    return true;
}

void IniSettings::write(const char* name, const std::string& text) {
    auto store = openStore();
    // A store that could not be read is not overwritten.
    if (store->status() != QSettings::NoError) return;
    store->beginGroup(QLatin1String(kKeyPath));
    store->setValue(QString::fromUtf8(name), QString::fromStdString(text));
    store->endGroup();
    store->sync();
}

}  // namespace teldo
