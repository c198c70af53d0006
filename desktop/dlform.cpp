#include "desktop/dlform.h"

#include "link/com_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/hwinfoform.h"
#include "desktop/settings.h"
#include "download/file_locations.h"
#include "download/paths.h"
#include "image/host_names.h"

namespace teldo {


namespace {

const char kStartCaption[] = "Start";
const char kCancelCaption[] = "Cancel";
const char kTitleCaption[] = "File:";

// QRect-like far edges are ints too: a hostile stored value (the 32-bit limits) must not
// overflow them. Half a billion pixels is beyond any desktop.
constexpr int kFarthestEdge = 1 << 29;

std::string fileError(const char* what, const std::string& name, int error) {
    return std::string(what) + " \"" + name + "\". " + std::strerror(error);
}

std::string writeLines(const std::string& name, const std::vector<std::string>& lines) {
    const char* refusal = "";
    std::FILE* file = openOwnFile(name.c_str(), "wb", refusal);
    if (file == nullptr && refusal[0] != '\0')
        return std::string("Cannot create file \"") + name + "\". It " + refusal + ".";
    if (file == nullptr) return fileError("Cannot create file", name, errno);
    int writeError = 0;
    for (const std::string& line : lines) {
        const std::string text = line + "\r\n";
        if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            writeError = errno;
            break;
        }
    }
    if (std::fclose(file) != 0 && writeError == 0) writeError = errno;
    if (writeError != 0) return fileError("Cannot write file", name, writeError);
    return {};
}

// Sets a flag for the length of a handler, however it is left.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
private:
    bool& flag_;
};

}  // namespace

std::vector<std::string> statusCaptions() {
    std::vector<std::string> captions{"Choose file!", "Press Reset!", "Error!", "Successful."};
    for (int page = 0; page < kPageCount; ++page) {
        char caption[16];
        std::snprintf(caption, sizeof caption, "Download %04X", static_cast<unsigned>(page * kPageSize));
        captions.push_back(caption);
    }
    return captions;
}

TDLForm::TDLForm(const DesktopFronts& fronts, SerialLink& link, FirmwareImage& image,
                 std::atomic<TransferMode>& mode, const std::string& filesFolder)
    : window_(fronts.window),
      boxes_(fronts.boxes),
      openDialog_(fronts.openDialog),
      timer_(fronts.timer),
      settings_(fronts.settings),
      link_(link),
      image_(image),
      mode_(mode),
      fileLabel_(*this, false),
      runLabel_(*this, true),
      messageList_(*this),
      imageContext_{image, fileLabel_, messageList_},
      runContext_{image, runLabel_, messageList_},
      placement_(kDesignPlacement) {
    mode_.store(TransferMode::FileDownload);
    link_.setLinkState(LinkState::Idle);
    setFileCaption(std::string());
    setStatusCaption(std::string());
    window_.clearLines();
    historyFileName_ = teldo::historyFileName(filesFolder);
    desktopFileName_ = teldo::desktopFileName(filesFolder);
    link_.setReaderWatcher(this);
    timer_.start(kTimer1IntervalMs);
}

TDLForm::~TDLForm() {
    timer_.stop();
    // Leaving with a connection pending: stop the reader and close the port, rather than
    // leave both to the end of the process.
    if (link_.readerRunning() || link_.portHeld()) {
        link_.setLinkState(LinkState::Idle);
        link_.StopReader();
    }
    link_.setReaderWatcher(nullptr);
}

// ---- Activation and close ---------------------------------------------------------------

void TDLForm::FormActivate() {
    if (activatedOnce_) return;
    activatedOnce_ = true;
    placement_ = window_.placement();
    const std::string error = LoadDesktop();
    // A value that did not read took its default; the rest of the settings are loaded.
    if (!error.empty()) boxes_.errorBox(error.c_str());
    showButton(true);
    if (!startupFile_.empty()) chooseFile(startupFile_);
}

bool TDLForm::FormCloseQuery() {
    // The run holds the GUI thread and the port: it stops at its next attempt, and the
    // window closes once it is over.
    if (runInProgress_) {
        stopAsked_ = true;
        closeAfterRun_ = true;
        return false;
    }
    // While the HW info dialog is open the file label names no file; storing that caption
    // as "File" would lose the user's file at the next start. Hiding the dialog first puts
    // the file name back, as closing it by hand would.
    if (hwInfoForm_ != nullptr && hwInfoForm_->shown()) hwInfoForm_->hide();
    const std::string error = SaveDesktop();
    // A desktop text file that cannot be written is reported, but must not keep the user
    // from closing: the settings are stored by then, and only the message list is lost.
    if (!error.empty()) boxes_.errorBox(error.c_str());
    return true;
}

void TDLForm::FormMouseDown(MouseButton button, int x, int y) {
    if (button != MouseButton::Right || runInProgress_) return;
    window_.popupMenu(x, y);
}

// ---- File choice ------------------------------------------------------------------------

void TDLForm::Label1Click() {
    if (runInProgress_) return;
    std::string chosen;
    if (!openDialog_.run(dialogFolder_, chosen) || chosen.empty()) return;
    chooseFile(chosen);
}

void TDLForm::Label3Click() { Label1Click(); }

void TDLForm::FileDropped(const std::string& path) {
    if (runInProgress_ || path.empty()) return;
    chooseFile(path);
}

void TDLForm::FormContextMenuKey() {
    if (runInProgress_) return;
    window_.popupMenu(kMenuKeyPoint.left, kMenuKeyPoint.top);
}

void TDLForm::ChangeFile1Click() { Label1Click(); }

void TDLForm::chooseFile(const std::string& path) {
    // Closing the HW info dialog puts back this file, not the one it saw at opening.
    setFileCaption(path);
    const std::string folder = SplitPath(path);
    dialogFolder_ = folder;  // the next open dialog starts where this pick was
    // A name that opens no file is not kept: the next start must not come up without one.
    if (CanOpenFile(path.c_str())) {
        WriteRegString(settings_, "File", path);
        WriteRegString(settings_, "DialogDir", folder);
    }
    loadFile();
    // A file found sets FileDownload: an ID write or read awaiting its target is given up.
    if (mode_.load() != connectionMode_) giveUpPendingConnection();
}

void TDLForm::loadFile() {
    if (!file_.empty() && !CanOpenFile(file_.c_str())) {
        // As a refused file: nothing of an earlier file stays to be sent under this name.
        mode_.store(TransferMode::FileDownload);
        ClearTable(image_);
        addLine(messageText_.format("File open error: %s", file_.c_str()));
        setFileCaption("");
        return;
    }
    FillTable(imageContext_, mode_);
}

bool TDLForm::pageMarked() const {
    const TransferMode mode = mode_.load();
    for (int page = 0; page < kPageCount; ++page)
        if (KellLetolteni(image_, mode, page)) return true;
    return false;
}

const std::string& TDLForm::fileCaption() const { return infoCaptionShown_ ? infoCaption_ : file_; }

void TDLForm::setFileCaption(const std::string& caption) {
    file_ = caption;
    // The dialog's own caption is no file: a failed load leaves it; a pick replaces it.
    if (infoCaptionShown_ && !(caption.empty() && infoCaption_ == kInfoCaption))
        infoCaption_ = caption;
    showFileLabel();
}

void TDLForm::showInfoCaption() {
    infoCaptionShown_ = true;
    infoCaption_ = kInfoCaption;
    showFileLabel();
    window_.setCaption(Control::Label3, "");
}

void TDLForm::hideInfoCaption() {
    infoCaptionShown_ = false;
    window_.setCaption(Control::Label3, kTitleCaption);
    showFileLabel();
}

void TDLForm::showFileLabel() { window_.setCaption(Control::Label1, fileCaption().c_str()); }

// ---- Connection -------------------------------------------------------------------------

void TDLForm::Button1Click() {
    // An error box of OpenPort lets events through; a click then must not start again.
    if (inButton1Click_ || runInProgress_) return;
    const FlagScope busy(inButton1Click_);
    // What the button offers is this state, not its text: a desktop may add accelerator
    // marks to button texts.
    if (!startOffered_) {
        breakConnection();
        return;
    }
    // Nothing to send: the run's own answer at once, and no board needs a reset for it.
    if (mode_.load() != TransferMode::InfoRead && !pageMarked()) {
        addLine("There is no data!");
        setStatusCaption("Error!");
        return;
    }
    if (!link_.OpenPort(window_.portIndex() + 1, kFormat8N1, baudRate_)) {
        addLine("Cannot open serial port!");
        setStatusCaption("Error!");
        return;
    }
    startAwaitingTarget(link_);
    connectionMode_ = mode_.load();
    window_.clearLines();
    if (mode_.load() == TransferMode::FileDownload) {
        addLine(messageText_.format("File: %s", fileCaption().c_str()));
    } else {
        addLine(kInfoCaption);
    }
    addLine("Connect...");
    offer(ButtonOffer::Cancel);
}

void TDLForm::breakConnection() {
    link_.setLinkState(LinkState::Idle);
    link_.StopReader();
    addLine("Connection is broken");
    offer(ButtonOffer::Start);
}

void TDLForm::Button1KeyDown(std::uint16_t key) {
    if (key != kVkEscape) return;
    if (runInProgress_) {
        stopAsked_ = true;  // the run stops at its next attempt
        return;
    }
    if (link_.linkState() == LinkState::AwaitingTarget) breakConnection();
}

void TDLForm::giveUpPendingConnection() {
    if (runInProgress_) {
        stopAsked_ = true;
        return;
    }
    if (link_.linkState() == LinkState::AwaitingTarget) breakConnection();
}

void TDLForm::offer(ButtonOffer offer) {
    static const char* const captions[] = {kStartCaption, kCancelCaption, ""};
    const char* caption = captions[static_cast<int>(offer)];
    buttonCaption_ = caption;
    startOffered_ = offer == ButtonOffer::Start;
    window_.setCaption(Control::Button1, caption);
}

void TDLForm::showButton(bool shown) {
    buttonShown_ = shown;
    progressShown_ = !shown;
    window_.setVisible(Control::Button1, shown);
    window_.setVisible(Control::ProgressBar1, !shown);
}

void TDLForm::Timer1Timer() {
    // The run lets posted and timer events through while it waits; the tick is its caller.
    if (runInProgress_) return;
    // A port that failed while the target was awaited: no answer can come through it.
    if (link_.linkState() == LinkState::AwaitingTarget && link_.readsFailed()) breakConnection();
    const bool idle = link_.linkState() == LinkState::Idle;
    bool repeatNow = false;

    if (!pageMarked()) {
        // While a connection is pending a file found now would change what it was for.
        if (!file_.empty() && idle) {
            loadFile();
            return;
        }
        if (file_.empty()) setStatusCaption("Choose file!");
    } else if (coolDownTicks_ == 0) {
        setProgressPosition(0);
        if (!buttonShown_) {
            showButton(true);
            offer(ButtonOffer::Start);
            repeatNow = repeat_ && idle;
        }
        switch (link_.linkState()) {
            case LinkState::AwaitingTarget:
                setStatusCaption("Press Reset!");
                break;
            case LinkState::Idle:
                setStatusCaption("");
                break;
            case LinkState::Connected:
                break;
        }
    }

    if (link_.linkState() == LinkState::Connected && mode_.load() != connectionMode_) {
        breakConnection();  // started for another mode: nothing of this one is sent
    } else if (link_.linkState() == LinkState::Connected) {
        addLine("Connection right.");
        offer(ButtonOffer::Nothing);
        showButton(false);
        // The run keeps the GUI thread; show the bar in the button's place before it starts.
        window_.repaintNow(Control::ProgressBar1);
        Letoltes();
        link_.setLinkState(LinkState::Idle);
        coolDownTicks_ = kCoolDownTicks;
    }

    if (coolDownTicks_ != 0) --coolDownTicks_;
    // The production loop: the next board's connection once the end-of-run pause is over.
    if (repeatNow) Button1Click();
}

void TDLForm::Letoltes() {
    DownloadContext context{link_, runContext_, *this, mode_, prevRead_,
                            historyFileName_.c_str()};
    stopAsked_ = false;
    {
        const FlagScope busy(runInProgress_);
        teldo::Letoltes(context, outcome_);
    }
    showRunView();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        window_.closeSoon();
    }
}

void TDLForm::waitStep(const SerialLink& link, int ms) {
    showRunView();
    // The wait after the events ends when the reply comes, so they cost the exchange nothing.
    window_.handleEventsDuringRun();
    link.waitForReply(ms);
}

// ---- Menu -------------------------------------------------------------------------------

void TDLForm::HWInfo1Click() {
    if (hwInfoForm_ != nullptr) hwInfoForm_->bringUp();
}

void TDLForm::Exit1Click() {
    // Ends the message loop without a close query, so nothing is stored; a run stops first.
    if (runInProgress_) stopAsked_ = true;
    window_.quit();
}

void TDLForm::Repeat1Click() {
    repeat_ = !repeat_;
    window_.setChecked(MenuItem::Repeat1, repeat_);
    WriteRegBool(settings_, "Repeat", repeat_);
}

void TDLForm::CheckedOutAll() {
    for (MenuItem item : {MenuItem::N768001, MenuItem::N576001, MenuItem::N384001,
                          MenuItem::N192001, MenuItem::N96001})
        window_.setChecked(item, false);
}

void TDLForm::chooseBaud(MenuItem item, int rate) {
    CheckedOutAll();
    window_.setChecked(item, true);
    baudRate_ = rate;
}

void TDLForm::N768001Click() { chooseBaud(MenuItem::N768001, 76800); }
void TDLForm::N576001Click() { chooseBaud(MenuItem::N576001, 57600); }
void TDLForm::N384001Click() { chooseBaud(MenuItem::N384001, 38400); }
void TDLForm::N192001Click() { chooseBaud(MenuItem::N192001, 19200); }
void TDLForm::N96001Click() { chooseBaud(MenuItem::N96001, 9600); }

// ---- Captions and lists -----------------------------------------------------------------

void TDLForm::setStatusCaption(const std::string& caption) {
    status_ = caption;
    window_.setCaption(Control::Label2, caption.c_str());
}

void TDLForm::addLine(const char* line) { window_.addLine(line != nullptr ? line : ""); }

void TDLForm::setPortSelectorEnabled(bool enabled) {
    window_.setEnabled(Control::RadioGroup1, enabled);
}

// ---- The download run's view ------------------------------------------------------------

void TDLForm::showRunView() {
    if (statusBehind_) {
        statusBehind_ = false;
        window_.setCaption(Control::Label2, status_.c_str());
        window_.repaintNow(Control::Label2);
    }
    if (barBehind_) {
        barBehind_ = false;
        window_.setProgressPosition(progress_);
        window_.repaintNow(Control::ProgressBar1);
    }
}

void TDLForm::addMessage(const char* line) {
    showRunView();
    addLine(line);
}

void TDLForm::setStatus(const char* text) {
    if (runInProgress_) {
        status_ = text != nullptr ? text : "";
        statusBehind_ = true;
        return;
    }
    setStatusCaption(text != nullptr ? text : "");
    window_.repaintNow(Control::Label2);
}

void TDLForm::setProgressPosition(int position) {
    showRunView();
    progress_ = position;
    window_.setProgressPosition(position);
}

void TDLForm::setProgressMaximum(int maximum) {
    showRunView();
    // A range of 0 to 0 would make a busy indicator of the bar (a block read sends no
    // page); an empty bar is what such a run shows.
    window_.setProgressMaximum(maximum > 0 ? maximum : 1);
}

void TDLForm::stepProgress() {
    if (runInProgress_) {
        ++progress_;
        barBehind_ = true;
        return;
    }
    setProgressPosition(progress_ + 1);
    window_.repaintNow(Control::ProgressBar1);
}

void TDLForm::clearComment() {
    showRunView();
    if (hwInfoForm_ != nullptr) hwInfoForm_->clearComment();
}

void TDLForm::appendComment(const char* text) {
    showRunView();
    if (hwInfoForm_ != nullptr) hwInfoForm_->appendComment(text);
}

// ---- Settings ---------------------------------------------------------------------------

// Stored and restored are the same thing, the client area. The four values are applied as
// one rectangle: a window manager answers each request later, and a size asked for between
// two moves would be undone by the answer to the first.
void TDLForm::setPlacementEdge(int Placement::*edge, int value) {
    placement_.*edge = std::clamp(value, -kFarthestEdge, kFarthestEdge);
    window_.setPlacement(placement_);
}

// A stored size is kept within the screens, as a desktop keeps any window within its
// largest tracking size: a window of a billion pixels would need petabytes to paint.
void TDLForm::setPlacementSize(int Placement::*size, int value, int desktopSize) {
    if (desktopSize > 0) value = std::min(value, desktopSize);
    placement_.*size = std::clamp(value, 0, kFarthestEdge);
    window_.setPlacement(placement_);
}

std::string TDLForm::LoadDesktop() {
    // A value that does not read takes its default, and the first such value is reported
    // with its name and where it is stored: the user can mend it, and the program goes on.
    std::string error;
    const std::string refusal = settings_.refusal();
    if (!refusal.empty())
        error = "The settings file \"" + settings_.location() + "\" is not used. It " + refusal + ".";
    const auto readInt = [this, &error](const char* name, int defaultValue) {
        const IntResult value = ReadRegInt(settings_, name, defaultValue);
        if (value.ok()) return value.value();
        if (error.empty()) {
            error = "The setting \"" + std::string(name) + "\" in " + settings_.location() + ": " +
                    value.error() + "; " + std::to_string(defaultValue) + " is used instead.";
        }
        return defaultValue;
    };

    const int com = readInt("COM", 1);
    window_.setPortIndex(com >= 1 && com <= kMaxComPort ? com - 1 : -1);

    switch (readInt("Baud", 38400)) {
        case 9600: N96001Click(); break;
        case 19200: N192001Click(); break;
        case 57600: N576001Click(); break;
        case 76800: N768001Click(); break;
        default: N384001Click(); break;
    }

    const Placement desktop = window_.desktopArea();
    setPlacementEdge(&Placement::top, readInt("Top", kDefaultPlacement.top));
    setPlacementEdge(&Placement::left, readInt("Left", kDefaultPlacement.left));
    setPlacementSize(&Placement::height, readInt("Height", kDefaultPlacement.height), desktop.height);
    setPlacementSize(&Placement::width, readInt("Width", kDefaultPlacement.width), desktop.width);
    keepTitleBarOnTheDesktop(desktop);

    setFileCaption(ReadRegString(settings_, "File", ""));
    if (!CanOpenFile(fileCaption().c_str())) setFileCaption("");
    if (!fileCaption().empty()) desktopFileName_ = teldo::desktopFileName(SplitPath(fileCaption()));
    dialogFolder_ = ReadRegString(settings_, "DialogDir", "");
    prevRead_ = ReadRegBool(settings_, "PrevRead", true);
    repeat_ = ReadRegBool(settings_, "Repeat", false);
    window_.setChecked(MenuItem::Repeat1, repeat_);
    return error;
}

// A window whose title bar is on no screen cannot be moved back by the user: it is moved so
// that a grip of its title bar shows.
void TDLForm::keepTitleBarOnTheDesktop(const Placement& desktop) {
    if (desktop.width <= 0 || desktop.height <= 0) return;
    constexpr int kTitleBar = 30;  // above the client area
    constexpr int kGrip = 40;      // of the title bar's width that must show
    const int top = std::clamp(placement_.top, desktop.top + kTitleBar,
                               desktop.top + desktop.height - kGrip);
    const int left = std::clamp(placement_.left, desktop.left + kGrip - placement_.width,
                                desktop.left + desktop.width - kGrip);
    if (top == placement_.top && left == placement_.left) return;
    placement_.top = top;
    placement_.left = left;
    window_.setPlacement(placement_);
}

std::string TDLForm::SaveDesktop() {
    WriteRegInt(settings_, "COM", window_.portIndex() + 1);
    if (baudRate_ != 0) WriteRegInt(settings_, "Baud", baudRate_);  // 0: never loaded
    const Placement at = window_.placement();
    WriteRegInt(settings_, "Top", at.top);
    WriteRegInt(settings_, "Left", at.left);
    WriteRegInt(settings_, "Height", at.height);
    WriteRegInt(settings_, "Width", at.width);
    WriteRegBool(settings_, "Repeat", repeat_);
    const std::string file = fileCaption();
    if (!file.empty()) {
        WriteRegString(settings_, "File", file);
        WriteRegString(settings_, "DialogDir", SplitPath(file));
    }
    return writeLines(desktopFileName_, window_.lines());
}

}  // namespace teldo
