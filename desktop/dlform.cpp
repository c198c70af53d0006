#include "desktop/dlform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/hwinfoform.h"
#include "desktop/settings.h"
#include "download/file_locations.h"
#include "download/paths.h"

namespace teldo {

const char kInfoCaption[] = "HW Info at 0x1F00.";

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
    std::FILE* file = std::fopen(name.c_str(), "wb");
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
      fileLabel_(*this),
      messageList_(*this),
      imageContext_{image, fileLabel_, messageList_},
      placement_(kDesignPlacement) {
    mode_.store(TransferMode::FileDownload);
    link_.setLinkState(LinkState::Idle);
    setFileCaption(std::string());
    setStatusCaption(std::string());
    window_.clearLines();
    historyFileName_ = teldo::historyFileName(filesFolder);
    desktopFileName_ = teldo::desktopFileName(filesFolder);
    link_.setPortSelector(this);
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
    link_.setPortSelector(nullptr);
}

// ---- Activation and close ---------------------------------------------------------------

void TDLForm::FormActivate() {
    if (activatedOnce_) return;
    activatedOnce_ = true;
    placement_ = window_.placement();
    const std::string error = LoadDesktop();
    if (!error.empty()) {
        // The rest of the first activation is skipped; button and progress bar stay.
        boxes_.errorBox(error.c_str());
        return;
    }
    showButton(true);
    if (!startupFile_.empty()) chooseFile(startupFile_);
}

bool TDLForm::FormCloseQuery() {
    // The run holds the GUI thread and the port; the window closes once it is over.
    if (runInProgress_) {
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
    if (button != MouseButton::Right) return;
    window_.popupMenu(x, y);
}

// ---- File choice ------------------------------------------------------------------------

void TDLForm::Label1Click() {
    std::string chosen;
    if (!openDialog_.run(dialogFolder_, chosen) || chosen.empty()) return;
    chooseFile(chosen);
}

void TDLForm::Label3Click() { Label1Click(); }

void TDLForm::ChangeFile1Click() { Label1Click(); }

void TDLForm::chooseFile(const std::string& path) {
    // Closing the HW info dialog puts back this file, not the one it saw at opening.
    file_ = path;
    if (infoCaptionShown_) infoCaption_ = path;
    showFileLabel();
    const std::string folder = SplitPath(path);
    WriteRegString(settings_, "File", path);
    WriteRegString(settings_, "DialogDir", folder);
    dialogFolder_ = folder;  // the next open dialog starts where this pick was
    FillTable(imageContext_, mode_);
}

const std::string& TDLForm::fileCaption() const { return infoCaptionShown_ ? infoCaption_ : file_; }

void TDLForm::setFileCaption(const std::string& caption) {
    (infoCaptionShown_ ? infoCaption_ : file_) = caption;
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
    if (inButton1Click_) return;
    const FlagScope busy(inButton1Click_);
    // What the button offers is this state, not its text: a desktop may add accelerator
    // marks to button texts.
    if (!startOffered_) {
        breakConnection();
        return;
    }
    if (!link_.OpenPort(window_.portIndex() + 1, kFormat8N1, baudRate_)) {
        addLine("Cannot open serial port!");
        setStatusCaption("Error!");
        return;
    }
    startAwaitingTarget(link_);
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
    if (key == kVkEscape && link_.linkState() == LinkState::AwaitingTarget) breakConnection();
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
    const TransferMode mode = mode_.load();
    bool somethingToSend = false;
    for (int page = 0; page < kPageCount && !somethingToSend; ++page)
        somethingToSend = KellLetolteni(image_, mode, page);

    if (!somethingToSend) {
        if (!fileCaption().empty()) {
            FillTable(imageContext_, mode_);
            return;
        }
        setStatusCaption("Choose file!");
    } else if (coolDownTicks_ == 0) {
        setProgressPosition(0);
        if (!buttonShown_) {
            showButton(true);
            offer(ButtonOffer::Start);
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

    if (link_.linkState() == LinkState::Connected) {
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
}

void TDLForm::Letoltes() {
    DownloadContext context{link_, imageContext_, *this, mode_, prevRead_,
                            historyFileName_.c_str()};
    {
        const FlagScope busy(runInProgress_);
        teldo::Letoltes(context, outcome_);
    }
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        window_.closeSoon();
    }
}

void TDLForm::waitStep(const SerialLink& link, int ms) {
    // The wait after the events ends when the reply comes, so they cost the exchange nothing.
    window_.handleEventsDuringRun();
    link.waitForReply(ms);
}

// ---- Menu -------------------------------------------------------------------------------

void TDLForm::HWInfo1Click() {
    if (hwInfoForm_ != nullptr) hwInfoForm_->bringUp();
}

void TDLForm::Exit1Click() {
    // Ends the message loop without a close query, so nothing is stored.
    window_.quit();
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

void TDLForm::setStatus(const char* text) {
    setStatusCaption(text != nullptr ? text : "");
    window_.repaintNow(Control::Label2);
}

void TDLForm::setProgressPosition(int position) {
    progress_ = position;
    window_.setProgressPosition(position);
}

void TDLForm::setProgressMaximum(int maximum) {
    // A range of 0 to 0 would make a busy indicator of the bar (a block read sends no
    // page); an empty bar is what such a run shows.
    window_.setProgressMaximum(maximum > 0 ? maximum : 1);
}

void TDLForm::stepProgress() {
    setProgressPosition(progress_ + 1);
    window_.repaintNow(Control::ProgressBar1);
}

void TDLForm::clearComment() {
    if (hwInfoForm_ != nullptr) hwInfoForm_->clearComment();
}

void TDLForm::appendComment(const char* text) {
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
    const IntResult com = ReadRegInt(settings_, "COM", 1);
    if (!com.ok()) return com.error();
    window_.setPortIndex(com.value() >= 1 && com.value() <= kPortCount ? com.value() - 1 : -1);

    const IntResult baud = ReadRegInt(settings_, "Baud", 38400);
    if (!baud.ok()) return baud.error();
    switch (baud.value()) {
        case 9600: N96001Click(); break;
        case 19200: N192001Click(); break;
        case 57600: N576001Click(); break;
        case 76800: N768001Click(); break;
        default: N384001Click(); break;
    }

    const Placement desktop = window_.desktopArea();
    struct Value {
        const char* name;
        int defaultValue;
        int Placement::*field;
        bool size;
        int desktopSize;  // 0: not known
    };
    const Value values[] = {
        {"Top", kDefaultPlacement.top, &Placement::top, false, 0},
        {"Left", kDefaultPlacement.left, &Placement::left, false, 0},
        {"Height", kDefaultPlacement.height, &Placement::height, true, desktop.height},
        {"Width", kDefaultPlacement.width, &Placement::width, true, desktop.width},
    };
    for (const Value& v : values) {
        const IntResult value = ReadRegInt(settings_, v.name, v.defaultValue);
        if (!value.ok()) return value.error();
        if (v.size) {
            setPlacementSize(v.field, value.value(), v.desktopSize);
        } else {
            setPlacementEdge(v.field, value.value());
        }
    }

    setFileCaption(ReadRegString(settings_, "File", ""));
    if (!CanOpenFile(fileCaption().c_str())) setFileCaption("");
    if (!fileCaption().empty()) desktopFileName_ = teldo::desktopFileName(SplitPath(fileCaption()));
    dialogFolder_ = ReadRegString(settings_, "DialogDir", "");
    prevRead_ = ReadRegBool(settings_, "PrevRead", true);
    return {};
}

std::string TDLForm::SaveDesktop() {
    WriteRegInt(settings_, "COM", window_.portIndex() + 1);
    WriteRegInt(settings_, "Baud", baudRate_);
    const Placement at = window_.placement();
    WriteRegInt(settings_, "Top", at.top);
    WriteRegInt(settings_, "Left", at.left);
    WriteRegInt(settings_, "Height", at.height);
    WriteRegInt(settings_, "Width", at.width);
    const std::string file = fileCaption();
    if (!file.empty()) {
        WriteRegString(settings_, "File", file);
        WriteRegString(settings_, "DialogDir", SplitPath(file));
    }
    return writeLines(desktopFileName_, window_.lines());
}

}  // namespace teldo
