/*
 * Restores the window from the stored settings and writes them back, together with the message
 * lines as a text file. Both directions report through a QString that is empty on success and
 * otherwise holds the error text. Loading stops at the first integer setting that fails to read,
 * and what was applied before it stays applied. The file caption is restored before the desktop
 * file name, which is derived from the caption's folder.
 */
#include "gui/desktop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "download/file_locations.h"
#include "download/paths.h"
#include "gui/settings.h"
#include "image/firmware_image.h"

namespace teldo {
namespace {

constexpr int kPortCount = 16;

std::string folderOf(const QString& file) { return SplitPath(file.toLocal8Bit().toStdString()); }

QString fileError(const char* what, const QString& name, int error) {
    // The three-argument arg() substitutes in one pass, so a "%1" inside a file name is left
    // alone.
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), name, QString::fromLocal8Bit(std::strerror(error)));
}

QString writeLines(const QString& name, const QStringList& lines) {
    QByteArray path = name.toLocal8Bit();
    // Binary mode keeps the explicit CR LF endings as written on every platform.
    std::FILE* file = std::fopen(path.constData(), "wb");
    if (file == nullptr) return fileError("Cannot create file", name, errno);
    int writeError = 0;
    for (const QString& line : lines) {
        QByteArray text = line.toLocal8Bit();
        text.append("\r\n");
        if (std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), file) !=
            static_cast<std::size_t>(text.size())) {
            writeError = errno;
            break;
        }
    }
    // Closing flushes the buffered text, so a full disk may show up only here. An earlier write
    // error is kept, as it is the first cause.
    if (std::fclose(file) != 0 && writeError == 0) writeError = errno;
    if (writeError != 0) return fileError("Cannot write file", name, writeError);
    return {};
}

}  // namespace

QString LoadDesktop(DesktopWindow& window) {
    IntResult com = ReadRegInt(QStringLiteral("COM"), 1);
    if (!com.ok()) return com.error();
    // Ports are stored from 1 and indexed from 0: a stored 3 selects index 2, while 0 or 17 gives
    // -1, no selection.
    window.setPortIndex(com.value() >= 1 && com.value() <= kPortCount ? com.value() - 1 : -1);

    IntResult baud = ReadRegInt(QStringLiteral("Baud"), 38400);
    if (!baud.ok()) return baud.error();
    switch (baud.value()) {
        case 9600: window.N96001Click(); break;
        case 19200: window.N192001Click(); break;
        case 57600: window.N576001Click(); break;
        case 76800: window.N768001Click(); break;
        // 38400 has no case of its own; it shares this branch with every unlisted rate.
        default: window.N384001Click(); break;
    }

    struct Placement {
        const char* name;
        int defaultValue;
        void (DesktopWindow::*set)(int);
    };
    static const Placement placements[] = {
        {"Top", 183, &DesktopWindow::setPlacementTop},
        {"Left", 249, &DesktopWindow::setPlacementLeft},
        {"Height", 209, &DesktopWindow::setPlacementHeight},
        {"Width", 542, &DesktopWindow::setPlacementWidth},
    };
    for (const Placement& p : placements) {
        IntResult value = ReadRegInt(QLatin1String(p.name), p.defaultValue);
        if (!value.ok()) return value.error();
        (window.*p.set)(value.value());
    }

    window.setFileCaption(ReadRegString(QStringLiteral("File"), QString()));
    // A remembered file that can no longer be opened is dropped, and the desktop file name is then
    // left as it was.
    if (!CanOpenFile(window.fileCaption().toLocal8Bit().constData())) {
        window.setFileCaption(QString());
    }
    if (!window.fileCaption().isEmpty()) {
        window.setDesktopFileName(
            QString::fromLocal8Bit(desktopFileName(folderOf(window.fileCaption()))));
    }
    window.setDialogFolder(ReadRegString(QStringLiteral("DialogDir"), QString()));
    window.setPrevRead(ReadRegBool(QStringLiteral("PrevRead"), true));
    return {};
}

QString SaveDesktop(const DesktopWindow& window) {
    // With no port selected, index -1 is stored as 0, which LoadDesktop turns back into -1.
    WriteRegInt(QStringLiteral("COM"), window.portIndex() + 1);
    WriteRegInt(QStringLiteral("Baud"), window.baudRate());
    WriteRegInt(QStringLiteral("Top"), window.placementTop());
    WriteRegInt(QStringLiteral("Left"), window.placementLeft());
    WriteRegInt(QStringLiteral("Height"), window.placementHeight());
    WriteRegInt(QStringLiteral("Width"), window.placementWidth());
    QString file = window.fileCaption();
    // With no file loaded, the File and DialogDir values stored earlier are left untouched.
    if (!file.isEmpty()) {
        WriteRegString(QStringLiteral("File"), file);
        WriteRegString(QStringLiteral("DialogDir"), QString::fromLocal8Bit(folderOf(file)));
    }
    return writeLines(window.desktopFileName(), window.messageLines());
}

}  // namespace teldo
