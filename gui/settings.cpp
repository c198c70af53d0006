/*
 * Reads and writes named settings as text in an INI file, converting integers and booleans on the
 * way. The public readers go through readText and the writers through writeText, and both open a
 * new QSettings object for each call, so this code holds no state between calls. An empty text is
 * the sign for a missing value, and the readers then fall back to the caller's default.
 */
#include "gui/settings.h"

#include <QSettings>

#include "link/com_path.h"
#include <QVariant>
#include <limits>
#include <memory>

namespace teldo {
namespace {

const char kKeyPath[] = "SOFTWARE/Zelvic908";

// The same file that the port layer reads its [Ports] mapping from.
std::unique_ptr<QSettings> openStore() {
    char file[kDevicePathSize];
    if (!settingsFilePath(file, sizeof file)) file[0] = '\0';
    return std::make_unique<QSettings>(QString::fromLocal8Bit(file), QSettings::IniFormat);
}

// The stored text; empty when the store or the value is missing or unreadable.
QString readText(const QString& name) {
    auto store = openStore();
    if (store->status() != QSettings::NoError) return {};
    store->beginGroup(QLatin1String(kKeyPath));
    QVariant value = store->value(name);
    store->endGroup();
    // QSettings hands back an INI value with unquoted commas as a string list, so a hand-edited
    // one counts as missing.
    if (value.typeId() != QMetaType::QString) return {};
    return value.toString();
}

void writeText(const QString& name, const QString& text) {
    auto store = openStore();
    // A store that could not be read is not overwritten.
    if (store->status() != QSettings::NoError) return;
    store->beginGroup(QLatin1String(kKeyPath));
    store->setValue(name, text);
    store->endGroup();
    store->sync();
}

// text must not be empty, since text[0] is read at once; ReadRegInt tests for that first. value is
// written only on success.
bool parseDecimal(const QString& text, int& value) {
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return false;
    long long magnitude = 0;
    // The negative side reaches one further: "-2147483648" passes while "2147483648" fails.
    // Testing after each digit also keeps magnitude far from overflowing long long.
    const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                     : std::numeric_limits<int>::max();
    for (; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > limit) return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

QString settingsFilePath() { return openStore()->fileName(); }

// A stored empty string can't be told from a missing value, so both give the default.
QString ReadRegString(const QString& name, const QString& defaultValue) {
    QString text = readText(name);
    return text.isEmpty() ? defaultValue : text;
}

IntResult ReadRegInt(const QString& name, int defaultValue) {
    QString text = readText(name);
    if (text.isEmpty()) return IntResult::success(defaultValue);
    int value = 0;
    if (!parseDecimal(text, value)) {
        return IntResult::failure(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    return IntResult::success(value);
}

bool ReadRegBool(const QString& name, bool defaultValue) {
    QString text = readText(name);
    if (text == QLatin1String("True")) return true;
    if (text == QLatin1String("False")) return false;
    return defaultValue;
}

void WriteRegString(const QString& name, const QString& value) { writeText(name, value); }

void WriteRegInt(const QString& name, int value) { writeText(name, QString::number(value)); }

void WriteRegBool(const QString& name, bool value) {
    writeText(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

}  // namespace teldo
