// TDLForm, the desktop program's main window as decisions: the file choice, Start and
// Cancel, the 50 ms tick that runs the download, the baud items, the pop-up menu, the first
// activation and the close query with LoadDesktop and SaveDesktop. It keeps what these
// decisions need (the chosen file, whether Start is offered, what is shown, the cool-down)
// and tells its front what to show; the front forwards every event to a handler here.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/front.h"
#include "download/download_run.h"
#include "image/firmware_image.h"
#include "link/serial.h"

namespace teldo {

class THWInfoForm;

constexpr std::uint16_t kVkEscape = 27;
constexpr std::uint8_t kCoolDownTicks = 60;  // set after each run; counted down per tick
constexpr int kTimer1IntervalMs = 50;

// Where the main window stands before the settings are restored, and their defaults.
constexpr Placement kDesignPlacement{310, 97, 376, 175};
constexpr Placement kDefaultPlacement{249, 183, 542, 209};
// Where the menu key opens the pop-up menu: the Start button's top left.
constexpr Placement kMenuKeyPoint{7, 26, 0, 0};

// Every text Label2 can show: the prompts, the run's outcomes and its progress (a front
// sizes the label's font by them).
std::vector<std::string> statusCaptions();


// What a desktop front hands to the window.
struct DesktopFronts {
    MainWindowFront& window;
    Boxes& boxes;
    OpenDialog& openDialog;
    Timer& timer;           // Timer1
    SettingsStore& settings;
};

class TDLForm final : public ReaderWatcher, public DownloadView {
public:
    // The program's link, image and TransferMode (the link reads the same mode).
    // filesFolder: where the history file and (at first) the desktop text file live.
    // Sets TransferMode FileDownload and LinkState Idle, blanks the labels and the list,
    // and starts Timer1.
    TDLForm(const DesktopFronts& fronts, SerialLink& link, FirmwareImage& image,
            std::atomic<TransferMode>& mode, const std::string& filesFolder);
    // Winds a pending connection down: the reader is stopped and the port closed.
    ~TDLForm();
    TDLForm(const TDLForm&) = delete;
    TDLForm& operator=(const TDLForm&) = delete;

    void setHWInfoForm(THWInfoForm* form) { hwInfoForm_ = form; }

    // Handlers.
    void FormActivate();
    bool FormCloseQuery();  // the CanClose answer; false only while a run holds the window
    void FormMouseDown(MouseButton button, int x, int y);
    void Label1Click();
    void Label3Click();
    void FileDropped(const std::string& path);  // chosen as a pick
    void FormContextMenuKey();                   // the menu key, Shift+F10
    void ChangeFile1Click();
    void Button1Click();
    void Button1KeyDown(std::uint16_t key);
    void Timer1Timer();
    void HWInfo1Click();
    void Exit1Click();
    void N768001Click();
    void N576001Click();
    void N384001Click();
    void N192001Click();
    void N96001Click();
    void CheckedOutAll();
    void Repeat1Click();

    // Both return the text for the framework's error box, empty when all went well.
    // LoadDesktop gives a stored integer that is not a number its default and names the
    // first such value and the store; the other values load all the same. A store the front
    // refuses (its file planted as a symlink) is named with why; the defaults load. SaveDesktop
    // stores every setting, then writes the message list to the desktop text file (CR LF
    // after each line).
    [[nodiscard]] std::string LoadDesktop();
    [[nodiscard]] std::string SaveDesktop();

    // The download run, inside the tick; returns when the run is over.
    void Letoltes();
    const RunOutcome& lastOutcome() const { return outcome_; }  // of the last run

    // A file named on the command line: chosen as if picked in the open dialog, once the
    // stored settings are restored at the first activation.
    void setStartupFile(const std::string& path) { startupFile_ = path; }

    // The file label: the chosen file, or what the HW info dialog shows in its place.
    // setFileCaption is what a pick, a restore or a failed load puts there: the chosen file.
    const std::string& fileCaption() const;
    void setFileCaption(const std::string& caption);
    const std::string& fileName() const { return file_; }  // the chosen file, empty: none
    // The HW info dialog's caption in the file label, while the dialog is shown.
    void showInfoCaption();
    void hideInfoCaption();
    const std::string& statusCaption() const { return status_; }  // Label2
    void setStatusCaption(const std::string& caption);
    void addLine(const char* line);  // ListBox1

    // State, for the fronts and the tests.
    bool startOffered() const { return startOffered_; }  // Button1 offers Start
    bool buttonShown() const { return buttonShown_; }
    bool progressShown() const { return progressShown_; }
    const std::string& buttonCaption() const { return buttonCaption_; }
    std::uint8_t coolDownTicks() const { return coolDownTicks_; }
    bool activatedOnce() const { return activatedOnce_; }
    bool runInProgress() const { return runInProgress_; }
    bool prevRead() const { return prevRead_; }
    bool repeat() const { return repeat_; }
    bool stopAsked() const { return stopAsked_; }
    int baudRate() const { return baudRate_; }
    const std::string& dialogFolder() const { return dialogFolder_; }
    const std::string& historyFileName() const { return historyFileName_; }
    const std::string& desktopFileName() const { return desktopFileName_; }
    void setDesktopFileName(const std::string& name) { desktopFileName_ = name; }

    // The COM selector is disabled while the receive thread runs.
    void readerChanged(bool running) override { setPortSelectorEnabled(!running); }
    void setPortSelectorEnabled(bool enabled);

    // DownloadView.
    void addMessage(const char* line) override;
    void setStatus(const char* text) override;
    void setProgressPosition(int position) override;
    void setProgressMaximum(int maximum) override;
    void stepProgress() override;
    void clearComment() override;
    void appendComment(const char* text) override;
    void waitStep(const SerialLink& link, int ms) override;
    // A stop asked for (Esc, a close request) or a port whose reads failed ends the run.
    bool stopRequested() const override { return stopAsked_ || link_.readsFailed(); }

    // A connection still awaiting the target is given up as Cancel does; a run is asked
    // to stop. For whatever changes what the connection was started for.
    void giveUpPendingConnection();

private:
    // The file label as the image code reads and blanks it, the list as its message sink.
    // The chosen file as the image code reads and blanks it; in the run of an ID write or
    // read the history names the information block instead.
    class FileLabel final : public TextHolder {
    public:
        FileLabel(TDLForm& form, bool forRun) : form_(form), forRun_(forRun) {}
        const char* text() const override {
            if (forRun_ && form_.mode_.load() != TransferMode::FileDownload) return kInfoCaption;
            return form_.file_.c_str();
        }
        void setText(const char* text) override { form_.setFileCaption(text != nullptr ? text : ""); }
    private:
        TDLForm& form_;
        bool forRun_;
    };
    class MessageList final : public LineSink {
    public:
        explicit MessageList(TDLForm& form) : form_(form) {}
        void addLine(const char* line) override { form_.addLine(line); }
    private:
        TDLForm& form_;
    };

    void chooseFile(const std::string& path);
    // Loads the chosen file into the image; a file that cannot be opened empties the image
    // and says so.
    void loadFile();
    bool pageMarked() const;
    void breakConnection();
    // What Button1 offers, with its caption: "Start", "Cancel", or nothing during a run.
    enum class ButtonOffer : std::uint8_t { Start, Cancel, Nothing };
    void offer(ButtonOffer offer);
    void showButton(bool shown);  // Button1 shown, ProgressBar1 hidden, or the other way
    void chooseBaud(MenuItem item, int rate);
    void setPlacementEdge(int Placement::*edge, int value);
    void setPlacementSize(int Placement::*size, int value, int desktopSize);
    void keepTitleBarOnTheDesktop(const Placement& desktop);
    void showFileLabel();
    // During a run the status and the bar of a page that went through are shown once the
    // next frame is on its way (at the run's next wait, or its next other line): the
    // window's calls (server round trips under Wine) then cost the exchange nothing.
    void showRunView();

    MainWindowFront& window_;
    Boxes& boxes_;
    OpenDialog& openDialog_;
    Timer& timer_;
    SettingsStore& settings_;
    SerialLink& link_;
    FirmwareImage& image_;
    std::atomic<TransferMode>& mode_;
    MessageText messageText_;  // the window's own lines ("File: %s")
    FileLabel fileLabel_;
    FileLabel runLabel_;
    MessageList messageList_;
    ImageContext imageContext_;
    ImageContext runContext_;
    THWInfoForm* hwInfoForm_ = nullptr;

    std::string file_;         // the chosen file: Label1 while no HW info caption is shown
    bool infoCaptionShown_ = false;
    std::string infoCaption_;  // Label1 while the HW info dialog is shown
    std::string status_;
    std::string buttonCaption_ = "Start";
    bool startOffered_ = true;
    bool buttonShown_ = true;    // until the first activation both are shown
    bool progressShown_ = true;
    int progress_ = 100;         // ProgressBar1's position, full as designed
    bool statusBehind_ = false;  // status_ is not in the window yet (a run's page)
    bool barBehind_ = false;     // nor progress_
    int baudRate_ = 0;
    std::uint8_t coolDownTicks_ = 0;
    bool activatedOnce_ = false;
    bool prevRead_ = true;
    bool inButton1Click_ = false;
    bool runInProgress_ = false;
    bool closeAfterRun_ = false;  // a close request came during the run
    bool stopAsked_ = false;      // of the run under way
    bool repeat_ = false;         // the end of a run starts the next connection
    TransferMode connectionMode_ = TransferMode::FileDownload;  // what Start started for
    std::string startupFile_;
    Placement placement_;  // what LoadDesktop restores, as one rectangle
    std::string dialogFolder_;
    std::string historyFileName_;
    std::string desktopFileName_;
    RunOutcome outcome_;
};

}  // namespace teldo
