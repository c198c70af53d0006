// TDLForm, the desktop program's main window: file label, status label, the Start/Cancel
// button with the progress bar in its place, the COM port selector, the message list, the
// pop-up menu and the 50 ms timer that drives the connection and runs the download.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QWidget>

#include "download/download_run.h"
#include "gui/desktop.h"
#include "gui/hwinfoform.h"
#include "image/firmware_image.h"
#include "link/serial.h"

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace teldo {

constexpr std::uint16_t kVkEscape = 27;
constexpr std::uint8_t kCoolDownTicks = 60;  // set after each run; counted down per tick
constexpr int kTimer1IntervalMs = 50;

class TDLForm final : public QWidget,
                      public DesktopWindow,
                      public PortSelector,
                      public DownloadView,
                      public HWInfoHost {
public:
    // The program's own link, image and TransferMode (the link reads the same mode).
    // filesFolder: where the history file and (at first) the desktop text file live.
    TDLForm(SerialLink& link, FirmwareImage& image, std::atomic<TransferMode>& mode,
            const std::string& filesFolder);
    // Winds a pending connection down: the reader is stopped and the port closed.
    ~TDLForm() override;
    TDLForm(const TDLForm&) = delete;
    TDLForm& operator=(const TDLForm&) = delete;

    void setHWInfoForm(THWInfoForm* form) { hwInfoForm_ = form; }

    // Handlers.
    void FormActivate();
    bool FormCloseQuery();  // the CanClose answer
    void FormMouseDown(Qt::MouseButton button, int x, int y);
    void Label1Click();
    void Label3Click();
    void ChangeFile1Click();
    void Button1Click() override;
    void Button1KeyDown(std::uint16_t key);
    void escapePressed() override { Button1KeyDown(kVkEscape); }
    void Timer1Timer();
    void HWInfo1Click();
    void Exit1Click();
    void N768001Click() override;
    void N576001Click() override;
    void N384001Click() override;
    void N192001Click() override;
    void N96001Click() override;
    void CheckedOutAll();

    // The download run, on the GUI thread; returns when the run is over. While it waits
    // for a reply the window repaints and answers the window manager; clicks and keys
    // wait for the end of the run.
    void Letoltes();
    bool runInProgress() const { return runInProgress_; }
    const RunOutcome& lastOutcome() const { return outcome_; }  // of the last run

    // A file named on the command line: chosen as if picked in the open dialog, once the
    // stored settings are restored at the first activation.
    void setStartupFile(const QString& path) { startupFile_ = path; }

    // Controls, for the HW info dialog and for tests.
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QLabel* Label3() const { return label3_; }
    QPushButton* Button1() const { return button1_; }
    QProgressBar* ProgressBar1() const { return progressBar1_; }
    QComboBox* RadioGroup1() const { return radioGroup1_; }
    QPlainTextEdit* ListBox1() const { return listBox1_; }
    QFileDialog* OpenDialog1() const { return openDialog1_; }
    QTimer* Timer1() const { return timer1_; }
    QMenu* PopupMenu1() const { return popupMenu1_; }
    QAction* HWInfo1() const { return hwInfo1_; }
    QMenu* Baud1() const { return baud1_; }
    QAction* N768001() const { return n768001_; }
    QAction* N576001() const { return n576001_; }
    QAction* N384001() const { return n384001_; }
    QAction* N192001() const { return n192001_; }
    QAction* N96001() const { return n96001_; }
    QAction* ChangeFile1() const { return changeFile1_; }
    QAction* Exit1() const { return exit1_; }

    // HWInfoHost (with fileCaption and setFileCaption below).
    QString titleCaption() const override;          // Label3
    void setTitleCaption(const QString& caption) override;
    void setStatusCaption(const QString& caption);  // Label2
    void addLine(const char* line);                 // ListBox1

    std::uint8_t coolDownTicks() const { return coolDownTicks_; }
    bool activatedOnce() const { return activatedOnce_; }
    bool prevRead() const { return prevRead_; }
    QString dialogFolder() const { return dialogFolder_; }
    const std::string& historyFileName() const { return historyFileName_; }

    // DesktopWindow.
    int portIndex() const override;
    void setPortIndex(int index) override;
    int baudRate() const override { return baudRate_; }
    int placementTop() const override;
    int placementLeft() const override;
    int placementHeight() const override;
    int placementWidth() const override;
    void setPlacementTop(int top) override;
    void setPlacementLeft(int left) override;
    void setPlacementHeight(int height) override;
    void setPlacementWidth(int width) override;
    QString fileCaption() const override;
    void setFileCaption(const QString& caption) override;
    void setDialogFolder(const QString& folder) override;
    void setPrevRead(bool on) override { prevRead_ = on; }
    QStringList messageLines() const override;
    QString desktopFileName() const override { return desktopFileName_; }
    void setDesktopFileName(const QString& name) override { desktopFileName_ = name; }

    // PortSelector.
    void setPortSelectorEnabled(bool enabled) override;

    // DownloadView.
    void addMessage(const char* line) override { addLine(line); }
    void setStatus(const char* text) override;
    const char* status() const;  // Label2's caption
    void setProgressPosition(int position) override;
    void setProgressMaximum(int maximum) override;
    void stepProgress() override;
    void clearComment() override;
    void appendComment(const char* text) override;
    void waitStep(const SerialLink& link, int ms) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Label1 as the file label of the image code, ListBox1 as its message list.
    class FileLabel final : public TextHolder {
    public:
        explicit FileLabel(TDLForm& form) : form_(form) {}
        const char* text() const override;
        void setText(const char* text) override;
    private:
        TDLForm& form_;
    };
    class MessageList final : public LineSink {
    public:
        explicit MessageList(TDLForm& form) : form_(form) {}
        void addLine(const char* line) override { form_.addLine(line); }
    private:
        TDLForm& form_;
    };

    // A label's caption as the C text the image code and the run read: the caption itself
    // is the one truth, whoever set it.
    static const char* captionBytes(const QLabel* label, QByteArray& bytes);
    void buildControls();
    void buildMenu();
    // The COM selector's tool tips: the device each number means now, and whether it is there.
    void showPortDevices();
    void chooseBaud(QAction* item, int rate);
    void breakConnection();
    void chooseFile(const QString& path);
    void setButtonCaption(const char* caption);

    SerialLink& link_;
    FirmwareImage& image_;
    std::atomic<TransferMode>& mode_;
    MessageText messageText_;  // the window's own lines ("File: %s")
    FileLabel fileLabel_;
    MessageList messageList_;
    ImageContext imageContext_;
    THWInfoForm* hwInfoForm_ = nullptr;

    QLabel* label3_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QPushButton* button1_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    QComboBox* radioGroup1_ = nullptr;
    QPlainTextEdit* listBox1_ = nullptr;
    QFileDialog* openDialog1_ = nullptr;
    QTimer* timer1_ = nullptr;
    QMenu* popupMenu1_ = nullptr;
    QAction* hwInfo1_ = nullptr;
    QMenu* baud1_ = nullptr;
    QAction* n768001_ = nullptr;
    QAction* n576001_ = nullptr;
    QAction* n384001_ = nullptr;
    QAction* n192001_ = nullptr;
    QAction* n96001_ = nullptr;
    QAction* changeFile1_ = nullptr;
    QAction* exit1_ = nullptr;

    mutable QByteArray fileBytes_;    // Label1's caption as the image code reads it
    mutable QByteArray statusBytes_;  // Label2's caption as the download run reads it
    int messageCount_ = 0;    // lines in ListBox1 (an empty list and one empty line differ)

    int baudRate_ = 0;
    std::uint8_t coolDownTicks_ = 0;
    bool activatedOnce_ = false;
    bool prevRead_ = true;
    bool startOffered_ = true;    // Button1 offers Start (its caption reads "Start")
    bool inButton1Click_ = false;
    bool runInProgress_ = false;
    bool closeAfterRun_ = false;  // a close request came during the run
    QString startupFile_;
    QRect placement_;  // what LoadDesktop restores, as one rectangle
    QString dialogFolder_;
    std::string historyFileName_;
    QString desktopFileName_;
    RunOutcome outcome_;
};

}  // namespace teldo
