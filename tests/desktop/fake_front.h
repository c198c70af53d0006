// A desktop front without a toolkit: it records what the decisions show, answers what they
// ask (the ID text, the open dialog's pick, the settings) from fields a test sets, and
// forwards the dialog's show and hide as a real front does. One world holds the three
// windows' decisions over their own link, image and settings, with hc908-sim as COM1 when
// asked for.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/dlform.h"
#include "desktop/hwinfoform.h"
#include "desktop/serialform.h"
#include "desktop/settings.h"
#include "download/transfer_replies.h"
#include "sim/sim.h"
#include "tests/common/temp_dir.h"

namespace teldo::test {

// Settings kept in a map, so a test can plant values before the first activation and look at what
// closing wrote without a file.
class MemorySettings final : public SettingsStore {
public:
    bool read(const char* name, std::string& text) override {
        const auto found = values.find(name);
        // An absent name returns false and leaves text as the caller had it, so a stored empty
        // string can still be told from no setting.
        if (found == values.end()) return false;
        text = found->second;
        return true;
    }
    void write(const char* name, const std::string& text) override {
        // With writable false the value is dropped without a sign here; a test that wants a reason
        // reported fills refused as well, since neither field sets the other.
        if (writable) values[name] = text;
    }
    // No file is opened at this path. The expected box text in BadStoredIntegersTakeTheirDefaults
    // spells it out, so the two must change together.
    std::string location() const override { return "/home/user/.config/teldo/teldowin.ini"; }
    std::string refusal() const override { return refused; }
    std::string value(const char* name) const {
        // "-" stands for a name never stored, which keeps it apart from a stored empty value.
        const auto found = values.find(name);
        return found == values.end() ? "-" : found->second;
    }
    std::map<std::string, std::string> values;
    bool writable = true;
    std::string refused;
};

// Nothing ever fires from here: it keeps what the form asked for, and ticks come from DesktopWorld
// calling the forms' timer methods directly.
class FakeTimer final : public Timer {
public:
    void start(int ms) override {
        intervalMs = ms;
        running = true;
    }
    void stop() override { running = false; }
    int intervalMs = 0;
    bool running = false;
};

struct ShownBox {
    std::string kind;  // "error" or "dialog"
    std::string caption;
    std::string text;
};

class FakeFront final : public MainWindowFront, public Boxes, public OpenDialog, public HWInfoFront {
public:
    // MainWindowFront.
    void setCaption(Control control, const char* text) override {
        // The enumerator's value is the index, so caption, visible and enabled need an entry for
        // every Control, and checked one for every MenuItem. The text is stored before captionSet
        // runs, so a hook that calls shown() sees the new caption.
        caption[static_cast<int>(control)] = text;
        // Of the captions only Label1 enters the log, which it shares with port and placement
        // changes, so their relative order can be checked.
        if (control == Control::Label1) log.push_back(std::string("Label1 ") + text);
        if (captionSet) captionSet(control, text);
    }
    void setVisible(Control control, bool shown) override { visible[static_cast<int>(control)] = shown; }
    void setEnabled(Control control, bool on) override { enabled[static_cast<int>(control)] = on; }
    void repaintNow(Control) override { ++repaints; }
    void clearLines() override { listLines.clear(); }
    void addLine(const char* line) override { listLines.emplace_back(line); }
    std::vector<std::string> lines() const override { return listLines; }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressPosition(int position) override {
        progress = position;
        if (progressSet) progressSet(position);
    }
    int portIndex() const override { return port; }
    void setPortIndex(int index) override {
        // Tests assign port directly to act as the user's choice; only a change made through this
        // call leaves a log entry.
        port = index;
        log.push_back("port " + std::to_string(index));
    }
    void setChecked(MenuItem item, bool on) override { checked[static_cast<int>(item)] = on; }
    Placement placement() const override { return at; }
    void setPlacement(const Placement& p) override {
        at = p;
        // For {60, 70, 520, 220} the entry reads "placement 60,70 520x220".
        log.push_back("placement " + std::to_string(p.left) + "," + std::to_string(p.top) + " " +
                      std::to_string(p.width) + "x" + std::to_string(p.height));
    }
    Placement desktopArea() const override { return desktop; }
    void popupMenu(int x, int y) override { menuAt.push_back({x, y}); }
    void quit() override { quitAsked = true; }
    void closeSoon() override { closeAsked = true; }
    void handleEventsDuringRun() override {
        ++eventsDuringRun;
        // Runs inside the caller's wait, so whatever the hook does to the form happens in the
        // middle of the run.
        if (duringRun) duringRun();
    }

    // Boxes.
    void errorBox(const char* text) override { boxes.push_back({"error", "", text}); }
    void dialogBox(const char* c, const char* text) override { boxes.push_back({"dialog", c, text}); }

    // OpenDialog.
    bool run(const std::string& folder, std::string& chosen) override {
        // Recorded before the pick is looked at, so a cancelled dialog also leaves its folder. The
        // pick stays set for later dialogs until the test clears it.
        dialogFolders.push_back(folder);
        if (pick.empty()) return false;
        chosen = pick;
        return true;
    }

    // HWInfoFront: shown and hidden at once, as a window system reports it.
    void show() override {
        // The flag changes before FormShow, so code called from there finds the dialog shown.
        // Unlike hide(), a second show() is not filtered and would call FormShow again.
        dialogShown = true;
        if (info != nullptr) info->FormShow();
    }
    void raise() override { ++raised; }
    void hide() override {
        // Hiding a dialog that is not shown does nothing, so FormHide runs once per showing, even
        // if it leads back here.
        if (!dialogShown) return;
        dialogShown = false;
        if (info != nullptr) info->FormHide();
    }
    std::string idText() const override { return id; }
    void clearComment() override { comment.clear(); }
    void appendComment(const char* bytes) override { comment.emplace_back(bytes); }

    const std::string& shown(Control control) const { return caption[static_cast<int>(control)]; }
    bool isVisible(Control control) const { return visible[static_cast<int>(control)]; }
    bool isChecked(MenuItem item) const { return checked[static_cast<int>(item)]; }

    std::string caption[6] = {"", "", "File:", "Start", "", ""};
    bool visible[6] = {true, true, true, true, true, true};
    bool enabled[6] = {true, true, true, true, true, true};
    bool checked[6] = {};
    std::vector<std::string> listLines;
    std::vector<std::string> log;
    std::vector<ShownBox> boxes;
    std::vector<std::string> dialogFolders;
    std::vector<std::vector<int>> menuAt;
    std::vector<std::string> comment;
    Placement at = kDesignPlacement;
    Placement desktop{0, 0, 1920, 1080};
    int progressMaximum = 100;
    int progress = 100;
    int port = 0;
    int repaints = 0;
    int raised = 0;
    int eventsDuringRun = 0;
    bool quitAsked = false;
    bool closeAsked = false;
    bool dialogShown = false;
    std::function<void()> duringRun;  // an event a user gives while the run waits
    std::function<void(Control, const char*)> captionSet;
    std::function<void(int)> progressSet;
    std::string pick;  // what the open dialog picks; empty: cancelled
    std::string id;    // IDEdit
    // Not owned. DesktopWorld sets it once the dialog's form exists and clears it before that form
    // goes; while null, show and hide only change the flag.
    THWInfoForm* info = nullptr;
};

// The hidden data-stream window.
class FakeSerialWindow final : public SerialWindowFront {
public:
    void clearEchoMemo() override { ++cleared; }
    void hide() override { hidden = true; }
    int cleared = 0;
    bool hidden = false;
};

constexpr int kSimBaud = 38400;  // the rate teldowin opens at by default: replies keep to it

class DesktopWorld {
public:
    explicit DesktopWorld(bool withSimulator = false, sim::Options options = {}) {
        if (withSimulator) {
            // Replaces any rate the caller put in options.
            options.baud = kSimBaud;
            sim = std::make_unique<sim::Simulator>(options);
            std::string error;
            // A failure does not throw: the test must check simReady, and simError carries the
            // text for its message.
            simReady = sim->openPseudoTerminal(error) && sim->start(error);
            simError = error;
            // The environment belongs to the whole process, so two worlds with simulators alive
            // together would both use the later one's line.
            if (simReady) setenv("TELDO_COM1", sim->linePath().c_str(), 1);
        }
        ClearTable(*image);
        std::memset(image->infoFlags, 0, sizeof image->infoFlags);
        // The one front serves as window, boxes and open dialog. The folder prefix makes the
        // form's TELDO.txt land in this world's temporary folder.
        form = std::make_unique<TDLForm>(DesktopFronts{front, front, front, timer1, settings}, link,
                                         *image, mode, folder.path() + "/");
        serial = std::make_unique<TSerialForm>(serialWindow, serialTimer, link);
        info = std::make_unique<THWInfoForm>(front, front, *form, *image, mode);
        front.info = info.get();
        // The two forms need each other: the dialog's takes the main one at construction, so the
        // main one can only learn of it afterwards.
        form->setHWInfoForm(info.get());
        front.port = 0;
    }
    ~DesktopWorld() {
        // Both pointers to the dialog's form go first, so nothing reaches it once destroyed. It is
        // then released before the main form it was built on, and the simulator stops after all
        // forms are gone.
        front.info = nullptr;
        form->setHWInfoForm(nullptr);
        info.reset();
        serial.reset();
        form.reset();
        if (sim) {
            sim->stop();
            unsetenv("TELDO_COM1");
        }
    }
    DesktopWorld(const DesktopWorld&) = delete;
    DesktopWorld& operator=(const DesktopWorld&) = delete;

    std::string path(const char* name) const { return folder.path() + "/" + name; }
    void tick(int times = 1) {
        for (int i = 0; i < times; ++i) form->Timer1Timer();
    }
    // The handshake timer's ticks until the simulated loader answers (5 s at most).
    bool awaitConnection() {
        for (int t = 0; t < 50; ++t) {
            // Passes are 100 ms apart, so the handshake tick comes at passes 0, 10, 20, 30 and 40,
            // about once a second.
            if (t % 10 == 0) serial->Timer1Timer();
            if (link.linkState() == LinkState::Connected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Catches a connection made during the last sleep.
        return link.linkState() == LinkState::Connected;
    }
    // Marks page 64 (0x2000) as holding bytes of a file.
    void markPage(int page = 64) { image->presentFlags[page * kPageSize] = 1; }

    // Declared first and so destroyed last, after the members that may use files in it.
    TempDir folder;
    std::unique_ptr<sim::Simulator> sim;
    bool simReady = false;
    std::string simError;
    FakeFront front;
    FakeSerialWindow serialWindow;
    FakeTimer timer1;
    FakeTimer serialTimer;
    MemorySettings settings;
    // Declaration order matters from here: replies takes mode and link takes replies, so each must
    // be built before the next and outlive it.
    std::atomic<TransferMode> mode{TransferMode::FileDownload};
    TransferModeReplies replies{mode};
    SerialLink link{replies};
    // Its tables cover 64 KiB of addresses; on the heap they do not burden the stack of a test
    // that holds a world as a local.
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    std::unique_ptr<TDLForm> form;
    std::unique_ptr<TSerialForm> serial;
    std::unique_ptr<THWInfoForm> info;
};

inline std::string slurp(const std::string& name) {
    // Binary mode keeps the "\r\n" line ends that tests compare. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// TELDO_TEST_DATA must be a string literal, as it is joined to "/" at compile time.
inline std::string dataFile(const char* name) { return std::string(TELDO_TEST_DATA "/") + name; }

}  // namespace teldo::test
