// A fresh settings file per test, named by TELDO_SETTINGS.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QSettings>
#include <QString>
#include <QVariant>
#include <string>

#include "tests/common/temp_dir.h"

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        dir_ = folder_.path();
        file_ = folder_.path("settings.ini");
        setenv("TELDO_SETTINGS", file_.c_str(), 1);
    }
    void TearDown() override { unsetenv("TELDO_SETTINGS"); }
    // The stored value as the file holds it, bypassing the routines under test.
    QVariant stored(const char* name) const {
        QSettings raw(QString::fromStdString(file_), QSettings::IniFormat);
        return raw.value(QStringLiteral("SOFTWARE/Zelvic908/") + QLatin1String(name));
    }
    void store(const char* name, const QString& text) const {
        QSettings raw(QString::fromStdString(file_), QSettings::IniFormat);
        raw.setValue(QStringLiteral("SOFTWARE/Zelvic908/") + QLatin1String(name), text);
    }
    teldo::test::TempDir folder_;
    std::string dir_;
    std::string file_;
};
