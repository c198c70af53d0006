// The Qt front of TDLForm, the desktop program's main window: its controls (file label,
// status label, the Start/Cancel button with the progress bar in its place, the COM port
// selector, the message list, the pop-up menu, the open dialog and the 50 ms timer). Every
// event goes to a handler of the TDLForm it owns, which decides what the controls show.
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include <QString>
#include <QWidget>

#include "desktop/dlform.h"
#include "gui/qt_timer.h"
#include "gui/settings.h"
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

class HWInfoDialog;

class MainWindow final : public QWidget,
                         public MainWindowFront,
                         public Boxes,
                         public OpenDialog {
public:
    // The program's own link, image and TransferMode (the link reads the same mode).
    // filesFolder: where the history file and (at first) the desktop text file live.
    MainWindow(SerialLink& link, FirmwareImage& image, std::atomic<TransferMode>& mode,
               const std::string& filesFolder);
    // Winds a pending connection down: the reader is stopped and the port closed.
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    TDLForm& dl() { return *form_; }
    const TDLForm& dl() const { return *form_; }
    void setHWInfoDialog(HWInfoDialog* dialog);

    // A file named on the command line, relative to the current folder.
    void setStartupFile(const QString& path);

    // Controls, for the HW info dialog and for tests.
    QLabel* Label1() const { return label1_; }
    QLabel* Label2() const { return label2_; }
    QLabel* Label3() const { return label3_; }
    QPushButton* Button1() const { return button1_; }
    QProgressBar* ProgressBar1() const { return progressBar1_; }
    QComboBox* RadioGroup1() const { return radioGroup1_; }
    QPlainTextEdit* ListBox1() const { return listBox1_; }
    QFileDialog* OpenDialog1();  // made when first used, dropped once closed
    QTimer* Timer1() const { return timer1_.timer(); }
    QMenu* PopupMenu1() const { return popupMenu1_; }
    QAction* HWInfo1() const { return hwInfo1_; }
    QMenu* Baud1() const { return baud1_; }
    QAction* N768001() const { return n768001_; }
    QAction* N576001() const { return n576001_; }
    QAction* N384001() const { return n384001_; }
    QAction* N192001() const { return n192001_; }
    QAction* N96001() const { return n96001_; }
    QAction* Repeat1() const { return repeat1_; }
    QAction* ChangeFile1() const { return changeFile1_; }
    QAction* Exit1() const { return exit1_; }

    // ListBox1's lines, in order (an empty list and one empty line differ).
    QStringList messageLines() const;

    // MainWindowFront.
    void setCaption(Control control, const char* text) override;
    void setVisible(Control control, bool visible) override;
    void setEnabled(Control control, bool enabled) override;
    void repaintNow(Control control) override;
    void clearLines() override;
    void addLine(const char* line) override;
    std::vector<std::string> lines() const override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    int portIndex() const override;
    void setPortIndex(int index) override;
    void setChecked(MenuItem item, bool checked) override;
    Placement placement() const override;
    void setPlacement(const Placement& placement) override;
    Placement desktopArea() const override;
    void popupMenu(int x, int y) override;
    void quit() override;
    void closeSoon() override;
    void handleEventsDuringRun() override;

    // Boxes.
    void errorBox(const char* text) override;
    void dialogBox(const char* caption, const char* text) override;

    // OpenDialog.
    bool run(const std::string& folder, std::string& chosen) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenu();
    QAction* menuAction(MenuItem item) const;
    QWidget* control(Control control) const;
    // The COM selector's tool tips: the device each number means now, and whether it is there.
    void showPortDevices();

    QLabel* label3_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QPushButton* button1_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    QComboBox* radioGroup1_ = nullptr;
    QPlainTextEdit* listBox1_ = nullptr;
    QFileDialog* openDialog1_ = nullptr;
    QMenu* popupMenu1_ = nullptr;
    QAction* hwInfo1_ = nullptr;
    QMenu* baud1_ = nullptr;
    QAction* n768001_ = nullptr;
    QAction* n576001_ = nullptr;
    QAction* n384001_ = nullptr;
    QAction* n192001_ = nullptr;
    QAction* n96001_ = nullptr;
    QAction* repeat1_ = nullptr;
    QAction* changeFile1_ = nullptr;
    QAction* exit1_ = nullptr;
    HWInfoDialog* hwInfoDialog_ = nullptr;

    int messageCount_ = 0;  // lines in ListBox1
    QString lastPick_;      // the open dialog's last file
    QtTimer timer1_;
    IniSettings settings_;
    std::unique_ptr<TDLForm> form_;
};

}  // namespace teldo
