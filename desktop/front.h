// What a desktop front (the Qt windows in gui/, a native Win32 window) implements for the
// decisions of TDLForm, THWInfoForm and TSerialForm. The decisions see only these small
// interfaces, never a widget; the front creates its controls, forwards its events to the
// handlers and draws what it is told.
//
// Texts are UTF-8, valid for the call only. Every call comes on the GUI thread, except
// where PortBoxFront says otherwise. No call throws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace teldo {

// The main window's controls whose caption, visibility or enabled state the decisions set.
enum class Control : std::uint8_t {
    Label1,        // the file label
    Label2,        // the status label
    Label3,        // "File:"
    Button1,       // Start / Cancel
    ProgressBar1,  // in the button's place during a run
    RadioGroup1,   // the COM port selector
};

// The pop-up menu's checkable items.
enum class MenuItem : std::uint8_t { N768001, N576001, N384001, N192001, N96001, Repeat1 };

enum class MouseButton : std::uint8_t { Left, Right, Middle };

// A rectangle in pixels: the main window's client area, or the desktop's area.
struct Placement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The main window ("DLForm").
class MainWindowFront {
public:
    // Label1, Label2, Label3 and Button1. Shown as plain text (never markup).
    virtual void setCaption(Control control, const char* text) = 0;
    // Button1 and ProgressBar1.
    virtual void setVisible(Control control, bool visible) = 0;
    // RadioGroup1.
    virtual void setEnabled(Control control, bool enabled) = 0;
    // Paints the control at once: during a run the GUI thread is busy and paints nothing
    // by itself.
    virtual void repaintNow(Control control) = 0;

    // ListBox1, the message list: one line per message.
    virtual void clearLines() = 0;
    virtual void addLine(const char* line) = 0;
    virtual std::vector<std::string> lines() const = 0;

    // ProgressBar1 (maximum is at least 1).
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;

    // RadioGroup1: the selected entry 0..15, -1 when none is.
    virtual int portIndex() const = 0;
    virtual void setPortIndex(int index) = 0;

    virtual void setChecked(MenuItem item, bool checked) = 0;

    // The window's client area on the desktop, and the area all screens cover together.
    virtual Placement placement() const = 0;
    virtual void setPlacement(const Placement& placement) = 0;
    virtual Placement desktopArea() const = 0;

    // Opens the pop-up menu at this client point.
    virtual void popupMenu(int x, int y) = 0;
    // Ends the message loop without the close query.
    virtual void quit() = 0;
    // Asks the window to close once the current handler has returned.
    virtual void closeSoon() = 0;
    // Called by a run while it waits for a reply: paint and window-manager events may be
    // handled, clicks and keys must wait for the end of the run.
    virtual void handleEventsDuringRun() = 0;

protected:
    ~MainWindowFront() = default;
};

// The HW info dialog ("HWInfoForm").
class HWInfoFront {
public:
    // Shows the dialog, not modal; its front calls THWInfoForm::FormShow when it appears.
    virtual void show() = 0;
    // Brings the shown dialog to the front (back from the task bar too).
    virtual void raise() = 0;
    // Hides it; its front calls THWInfoForm::FormHide.
    virtual void hide() = 0;
    // IDEdit's text.
    virtual std::string idText() const = 0;
    // CommentMemo. The text is the target's bytes, one character each (Latin-1).
    virtual void clearComment() = 0;
    virtual void appendComment(const char* bytes) = 0;

protected:
    ~HWInfoFront() = default;
};

// The hidden "Serial Data Stream" window ("SerialForm").
class SerialWindowFront {
public:
    virtual void clearEchoMemo() = 0;
    virtual void hide() = 0;

protected:
    ~SerialWindowFront() = default;
};

// Message boxes that wait for the user.
class Boxes {
public:
    // The framework's general error box: the program's name as caption, the stop icon, OK.
    virtual void errorBox(const char* text) = 0;
    // Owned by the HW info dialog (the main window stays usable): one OK button, no icon.
    virtual void dialogBox(const char* caption, const char* text) = 0;

protected:
    ~Boxes() = default;
};

// OpenDialog1: runs the file-open dialog in `folder` (empty: where it was last); true and
// the file's full path when the user picked one, false when cancelled.
class OpenDialog {
public:
    virtual bool run(const std::string& folder, std::string& chosen) = 0;

protected:
    ~OpenDialog() = default;
};

// A periodic timer on the GUI thread; the front calls the owner's tick handler.
class Timer {
public:
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;

protected:
    ~Timer() = default;
};

// Named string values under one key ("SOFTWARE/Zelvic908"): an INI file, the registry.
// Each call opens the store and closes it again.
class SettingsStore {
public:
    // false when the key or the value is missing or cannot be read.
    virtual bool read(const char* name, std::string& text) = 0;
    // Creates the key when missing; a store that cannot be written keeps nothing.
    virtual void write(const char* name, const std::string& text) = 0;
    // Where the values are, as a user finds them (a file's path, a registry key).
    virtual std::string location() const = 0;
    // Why the store is left alone, to follow "It " (a settings file that is a symlink in a
    // folder others can write to); empty when it is used.
    virtual std::string refusal() const = 0;

protected:
    ~SettingsStore() = default;
};

// The port layer's error boxes, for PortErrorQueue.
class PortBoxFront {
public:
    // Any thread: whether the caller is the GUI thread.
    virtual bool onGuiThread() const = 0;
    // Any thread: have the GUI thread call PortErrorQueue::showWaiting() soon.
    virtual void wakeGuiThread() = 0;
    // GUI thread: modal to the program, returns when it is dismissed.
    virtual void showAndWait(const char* caption, const char* body) = 0;
    // GUI thread: shown without blocking the windows; the front calls
    // PortErrorQueue::boxDismissed() when the user dismisses it.
    virtual void showWithoutWaiting(const char* caption, const char* body) = 0;
    // GUI thread: modal to the program, not waited for.
    virtual void showModalLater(const char* caption, const char* body) = 0;

protected:
    ~PortBoxFront() = default;
};

}  // namespace teldo
