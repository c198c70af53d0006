#include "gui/settings.h"

#include <cstdio>
#include <memory>

#include <QSettings>
#include <QVariant>

#include "image/host_names.h"
#include "link/com_path.h"

namespace teldo {
namespace {

const char kKeyPath[] = "SOFTWARE/Zelvic908";

// The same file that the port layer reads its [Ports] mapping from.
std::string storeFile() {
    char file[kDevicePathSize];
    if (!settingsFilePath(file, sizeof file)) file[0] = '\0';
    return file;
}

// QSettings reads through a symlink, so the file is judged before it gets the name. A file
// that is not there yet is no refusal: QSettings creates it.
const char* storeRefusal(const std::string& file) {
    const char* refusal = "";
    if (std::FILE* in = openOwnFile(file.c_str(), "r", refusal)) std::fclose(in);
    return refusal;
}

// nullptr when the file is refused.
std::unique_ptr<QSettings> openStore() {
    const std::string file = storeFile();
    if (storeRefusal(file)[0] != '\0') return nullptr;
    return std::make_unique<QSettings>(QString::fromLocal8Bit(file.c_str()), QSettings::IniFormat);
}

}  // namespace

// Not through a QSettings: making one reads the file, which may be the one refused.
QString settingsFilePath() { return QString::fromLocal8Bit(storeFile().c_str()); }

std::string IniSettings::refusal() const { return storeRefusal(storeFile()); }

bool IniSettings::read(const char* name, std::string& text) {
    auto store = openStore();
    if (store == nullptr || store->status() != QSettings::NoError) return false;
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
    if (store == nullptr || store->status() != QSettings::NoError) return;
    store->beginGroup(QLatin1String(kKeyPath));
    store->setValue(QString::fromUtf8(name), QString::fromStdString(text));
    store->endGroup();
    store->sync();
}

}  // namespace teldo
