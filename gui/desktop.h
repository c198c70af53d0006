// Restoring and storing the main window's settings (LoadDesktop, SaveDesktop) over the few
// things of the window they touch, so they run before and without the window.
#pragma once
#include <QString>
#include <QStringList>

namespace teldo {

class DesktopWindow {
public:
    // RadioGroup1: selected entry 0..15, or -1 when none is selected.
    virtual int portIndex() const = 0;
    virtual void setPortIndex(int index) = 0;
    // The baud menu handlers: each checks its item, unchecks the others, sets baudRate.
    virtual void N96001Click() = 0;
    virtual void N192001Click() = 0;
    virtual void N384001Click() = 0;
    virtual void N576001Click() = 0;
    virtual void N768001Click() = 0;
    virtual int baudRate() const = 0;
    // The main window's placement in pixels.
    virtual int placementTop() const = 0;
    virtual int placementLeft() const = 0;
    virtual int placementHeight() const = 0;
    virtual int placementWidth() const = 0;
    virtual void setPlacementTop(int top) = 0;
    virtual void setPlacementLeft(int left) = 0;
    virtual void setPlacementHeight(int height) = 0;
    virtual void setPlacementWidth(int width) = 0;
    // Label1: the S-record file's full path, empty when none.
    virtual QString fileCaption() const = 0;
    virtual void setFileCaption(const QString& caption) = 0;
    // OpenDialog1's initial folder.
    virtual void setDialogFolder(const QString& folder) = 0;
    // The download run's reload switch.
    virtual void setPrevRead(bool on) = 0;
    // ListBox1's lines, in order.
    virtual QStringList messageLines() const = 0;
    virtual QString desktopFileName() const = 0;
    virtual void setDesktopFileName(const QString& name) = 0;
protected:
    ~DesktopWindow() = default;
};

// Both return the text for the framework's error box, or an empty text when all went well.
//
// LoadDesktop stops at a stored integer that is not a number ("'abc' is not a valid integer
// value"); what came before it is applied, nothing after it.
[[nodiscard]] QString LoadDesktop(DesktopWindow& window);
// SaveDesktop stores every setting, then writes the message list to the desktop text file
// (CR LF after each line). A file that cannot be written gives its error; the settings are
// stored all the same, and the caller lets the window close.
[[nodiscard]] QString SaveDesktop(const DesktopWindow& window);

}  // namespace teldo
