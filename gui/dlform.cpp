#include "gui/dlform.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPainter>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>

#include "download/file_locations.h"
#include "gui/form_font.h"
#include "download/paths.h"
#include "gui/port_error_box.h"
#include "gui/settings.h"
#include "link/com_path.h"

namespace teldo {
namespace {

const char kCaption[] = "Zelvic DO908 Vurivazevi  V2.20";
const char kStartCaption[] = "Start";
const char kCancelCaption[] = "Cancel";
const char kInfoLine[] = "HW Info at 0x1F00.";
const char kAllFilesFilter[] = "Minden fajl (*.*)";

// The labels and the button; the rest of the window keeps the plain form font.
// Captions are plain text: a file name that looks like markup is still a file name.
void plainCaption(QLabel* label, const char* name) {
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
}

// Every text Label2 can show: the prompts, the run's outcomes and its progress.
QStringList statusCaptions() {
    QStringList captions{QStringLiteral("Choose file!"), QStringLiteral("Press Reset!"),
                         QStringLiteral("Error!"), QStringLiteral("Successful.")};
    for (int page = 0; page < kPageCount; ++page)
        captions << QString::asprintf("Download %04X", static_cast<unsigned>(page * kPageSize));
    return captions;
}

// A label with a click (left button released over it), as the file labels need. An
// eliding one shows a caption too long for it with its middle left out, so the end of a
// path (the file name) stays in sight; text() is always the whole caption.
class ClickLabel final : public QLabel {
public:
    ClickLabel(QWidget* parent, std::function<void()> onClick, bool elide = false)
        : QLabel(parent), onClick_(std::move(onClick)), elide_(elide) {}
protected:
    void paintEvent(QPaintEvent* event) override {
        if (!elide_) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        const QRect box = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, box.width());
        style()->drawItemText(&painter, box, static_cast<int>(alignment()), palette(), isEnabled(),
                              shown, foregroundRole());
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Taken, so that no button of it reaches the window's free-area handler.
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onClick_();
    }
private:
    std::function<void()> onClick_;
    bool elide_;
};

}  // namespace

const char* TDLForm::FileLabel::text() const {
    return TDLForm::captionBytes(form_.label1_, form_.fileBytes_);
}

void TDLForm::FileLabel::setText(const char* text) {
    form_.setFileCaption(QString::fromLocal8Bit(text != nullptr ? text : ""));
}

TDLForm::TDLForm(SerialLink& link, FirmwareImage& image, std::atomic<TransferMode>& mode,
                 const std::string& filesFolder)
    : link_(link),
      image_(image),
      mode_(mode),
      fileLabel_(*this),
      messageList_(*this),
      imageContext_{image, fileLabel_, messageList_} {
    buildControls();
    buildMenu();

    mode_.store(TransferMode::FileDownload);
    link_.setLinkState(LinkState::Idle);
    setFileCaption(QString());
    setStatusCaption(QString());
    listBox1_->clear();
    messageCount_ = 0;
    historyFileName_ = teldo::historyFileName(filesFolder);
    desktopFileName_ = QString::fromLocal8Bit(teldo::desktopFileName(filesFolder).c_str());
    link_.setPortSelector(this);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kTimer1IntervalMs);
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    timer1_->start();
}

TDLForm::~TDLForm() {
    timer1_->stop();
    // Leaving with a connection pending: stop the reader and close the port, rather than
    // leave both to the end of the process.
    if (link_.readerRunning() || link_.portHeld()) {
        link_.setLinkState(LinkState::Idle);
        link_.StopReader();
    }
    link_.setPortSelector(nullptr);
}

void TDLForm::buildControls() {
    setObjectName(QStringLiteral("DLForm"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(formFont(8, false));
    // One bold font for the labels and the button, as small as their boxes need.
    const QFont bold = fittingFormFont(
        8, true,
        {{{QStringLiteral("File:")}, QSize(25, 13)},
         {statusCaptions(), QSize(92, 13)},
         {{QLatin1String(kStartCaption), QLatin1String(kCancelCaption)}, QSize(282 - 12, 21)}});
    move(310, 97);
    resize(376, 175);

    label3_ = new ClickLabel(this, [this] { Label3Click(); });
    plainCaption(label3_, "Label3");
    label3_->setFont(bold);
    label3_->setGeometry(7, 7, 25, 13);
    label3_->setText(QStringLiteral("File:"));

    label1_ = new ClickLabel(this, [this] { Label1Click(); }, true);
    plainCaption(label1_, "Label1");
    label1_->setFont(bold);
    label1_->setGeometry(33, 7, 234, 13);

    label2_ = new QLabel(this);
    plainCaption(label2_, "Label2");
    label2_->setFont(bold);
    label2_->setGeometry(273, 7, 92, 13);

    progressBar1_ = new QProgressBar(this);
    progressBar1_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar1_->setGeometry(7, 33, 282, 13);
    progressBar1_->setRange(0, 100);
    progressBar1_->setValue(100);
    progressBar1_->setTextVisible(false);
    progressBar1_->setFocusPolicy(Qt::NoFocus);

    button1_ = new QPushButton(QString::fromLatin1(kStartCaption), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    button1_->setFont(bold);
    button1_->setGeometry(7, 26, 282, 21);
    button1_->setAutoDefault(false);
    connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    button1_->installEventFilter(this);

    radioGroup1_ = new QComboBox(this);
    radioGroup1_->setObjectName(QStringLiteral("RadioGroup1"));
    radioGroup1_->setGeometry(296, 26, 65, 21);
    for (int port = 1; port <= kMaxComPort; ++port)
        radioGroup1_->addItem(QStringLiteral("Com%1").arg(port));
    showPortDevices();
    radioGroup1_->installEventFilter(this);

    listBox1_ = new QPlainTextEdit(this);
    listBox1_->setObjectName(QStringLiteral("ListBox1"));
    listBox1_->setGeometry(7, 65, 354, 72);
    listBox1_->setReadOnly(true);
    listBox1_->setTabChangesFocus(true);
    listBox1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    listBox1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    listBox1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    setTabOrder(button1_, listBox1_);
    setTabOrder(listBox1_, radioGroup1_);

    openDialog1_ = new QFileDialog(this);
    openDialog1_->setObjectName(QStringLiteral("OpenDialog1"));
    openDialog1_->setOption(QFileDialog::DontUseNativeDialog);
    openDialog1_->setFileMode(QFileDialog::ExistingFile);
    openDialog1_->setAcceptMode(QFileDialog::AcceptOpen);
    // "Lettoltheto motorola fajl|*.s19|Minden fajl|*.*" as two entries.
    openDialog1_->setNameFilters({QStringLiteral("Lettoltheto motorola fajl (*.s19)"),
                                  QLatin1String(kAllFilesFilter)});
    // "*.*" is all files where every name has a dot; here a name may have none (Makefile),
    // so the entry keeps its text and shows every file.
    connect(openDialog1_, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        auto* model = openDialog1_->findChild<QFileSystemModel*>();
        if (model != nullptr && filter == QLatin1String(kAllFilesFilter))
            model->setNameFilters({QStringLiteral("*")});
    });
}

void TDLForm::buildMenu() {
    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    hwInfo1_ = popupMenu1_->addAction(QStringLiteral("&HW Info"));
    hwInfo1_->setObjectName(QStringLiteral("HWInfo1"));
    connect(hwInfo1_, &QAction::triggered, this, [this] { HWInfo1Click(); });

    baud1_ = popupMenu1_->addMenu(QStringLiteral("&Baud"));
    baud1_->setObjectName(QStringLiteral("Baud1"));
    struct BaudItem {
        QAction** action;
        const char* name;
        const char* caption;
        void (TDLForm::*handler)();
    };
    const BaudItem items[] = {
        {&n768001_, "N768001", "&76800", &TDLForm::N768001Click},
        {&n576001_, "N576001", "&57600", &TDLForm::N576001Click},
        {&n384001_, "N384001", "&38400", &TDLForm::N384001Click},
        {&n192001_, "N192001", "&19200", &TDLForm::N192001Click},
        {&n96001_, "N96001", "&9600", &TDLForm::N96001Click},
    };
    for (const BaudItem& item : items) {
        QAction* action = baud1_->addAction(QString::fromLatin1(item.caption));
        action->setObjectName(QLatin1String(item.name));
        action->setCheckable(true);
        auto handler = item.handler;
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        *item.action = action;
    }

    changeFile1_ = popupMenu1_->addAction(QStringLiteral("&Change File"));
    changeFile1_->setObjectName(QStringLiteral("ChangeFile1"));
    connect(changeFile1_, &QAction::triggered, this, [this] { ChangeFile1Click(); });
    exit1_ = popupMenu1_->addAction(QStringLiteral("&Exit"));
    exit1_->setObjectName(QStringLiteral("Exit1"));
    connect(exit1_, &QAction::triggered, this, [this] { Exit1Click(); });
}

// ---- Window events --------------------------------------------------------------------

bool TDLForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QWidget::event(event);
}

void TDLForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a window manager a new window is never activated; the settings must still
    // be restored once the window is up.
    if (!event->spontaneous()) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TDLForm::closeEvent(QCloseEvent* event) {
    // The run holds the GUI thread and the port; the window closes once it is over.
    if (runInProgress_) {
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TDLForm::keyPressEvent(QKeyEvent* event) {
    // Esc gives up a pending connection whichever control has the focus (Button1 hands
    // its keys to Button1KeyDown itself).
    if (event->key() == Qt::Key_Escape && focusWidget() != button1_) Button1KeyDown(kVkEscape);
    QWidget::keyPressEvent(event);
}

void TDLForm::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A press a control did not take arrives here too; only the free area counts.
    if (childAt(at) == nullptr) FormMouseDown(event->button(), at.x(), at.y());
    QWidget::mousePressEvent(event);
}

void TDLForm::showPortDevices() {
    QStringList lines;
    for (int port = 1; port <= kMaxComPort; ++port) {
        char text[kDevicePathSize + 32];
        if (!describeComPort(port, text, sizeof text)) continue;
        const QString line = QString::fromLocal8Bit(text);
        radioGroup1_->setItemData(port - 1, line, Qt::ToolTipRole);
        lines << line;
    }
    radioGroup1_->setToolTip(lines.join(u'\n'));
}

bool TDLForm::eventFilter(QObject* watched, QEvent* event) {
    // The mapping may have changed (settings file, a device plugged in): look again just
    // before the tip or the list shows.
    if (watched == radioGroup1_ &&
        (event->type() == QEvent::ToolTip || event->type() == QEvent::MouseButtonPress))
        showPortDevices();
    if (watched == button1_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        Button1KeyDown(key == Qt::Key_Escape ? kVkEscape : static_cast<std::uint16_t>(key));
    }
    return QWidget::eventFilter(watched, event);
}

void TDLForm::FormActivate() {
    if (activatedOnce_) return;
    activatedOnce_ = true;
    placement_ = geometry();
    const QString error = LoadDesktop(*this);
    if (!error.isEmpty()) {
        // The rest of the first activation is skipped; button and progress bar stay.
        showErrorBox(this, error);
        return;
    }
    button1_->show();
    progressBar1_->hide();
    if (!startupFile_.isEmpty()) chooseFile(QFileInfo(startupFile_).absoluteFilePath());
}

bool TDLForm::FormCloseQuery() {
    // While the HW info dialog is open the file label names no file; storing that caption
    // as "File" would lose the user's file at the next start. Hiding the dialog first puts
    // the file name back, as closing it by hand would.
    if (hwInfoForm_ != nullptr && hwInfoForm_->isVisible()) hwInfoForm_->hide();
    const QString error = SaveDesktop(*this);
    // A desktop text file that cannot be written is reported, but must not keep the user
    // from closing: the settings are stored by then, and only the message list is lost.
    if (!error.isEmpty()) showErrorBox(this, error);
    return true;
}

void TDLForm::FormMouseDown(Qt::MouseButton button, int x, int y) {
    if (button != Qt::RightButton) return;
    // x and y are client coordinates: the menu opens at the pointer, not a frame higher.
    popupMenu1_->popup(mapToGlobal(QPoint(x, y)));
}

// ---- File choice ----------------------------------------------------------------------

void TDLForm::Label1Click() {
    if (!dialogFolder_.isEmpty()) openDialog1_->setDirectory(dialogFolder_);
    if (openDialog1_->exec() != QDialog::Accepted) return;
    const QStringList chosen = openDialog1_->selectedFiles();
    if (chosen.isEmpty()) return;
    chooseFile(chosen.first());
}

void TDLForm::chooseFile(const QString& path) {
    setFileCaption(path);
    // Closing the HW info dialog puts back this file, not the one it saw at opening.
    if (hwInfoForm_ != nullptr) hwInfoForm_->fileChosen(path);
    const QString folder =
        QString::fromLocal8Bit(SplitPath(path.toLocal8Bit().toStdString()).c_str());
    WriteRegString(QStringLiteral("File"), path);
    WriteRegString(QStringLiteral("DialogDir"), folder);
    dialogFolder_ = folder;  // the next open dialog starts where this pick was
    FillTable(imageContext_, mode_);
}

void TDLForm::Label3Click() { Label1Click(); }

void TDLForm::ChangeFile1Click() { Label1Click(); }

// ---- Connection -----------------------------------------------------------------------

void TDLForm::Button1Click() {
    // An error box of OpenPort lets events through; a click then must not start again.
    if (inButton1Click_) return;
    inButton1Click_ = true;
    // What the button offers is a state of the window, not its text: a desktop may add
    // accelerator marks to button texts.
    if (!startOffered_) {
        breakConnection();
        inButton1Click_ = false;
        return;
    }
    if (!link_.OpenPort(radioGroup1_->currentIndex() + 1, kFormat8N1, baudRate_)) {
        addLine("Cannot open serial port!");
        setStatusCaption(QStringLiteral("Error!"));
        inButton1Click_ = false;
        return;
    }
    // Before the thread starts: a frame left from a failed run must not leave on its
    // first read.
    link_.clearFramePending();
    link_.StartReader();
    link_.setLinkState(LinkState::AwaitingTarget);
    listBox1_->clear();
    messageCount_ = 0;
    if (mode_.load() == TransferMode::FileDownload) {
        addLine(messageText_.format("File: %s", fileLabel_.text()));
    } else {
        addLine(kInfoLine);
    }
    addLine("Connect...");
    setButtonCaption(kCancelCaption);
    inButton1Click_ = false;
}

void TDLForm::setButtonCaption(const char* caption) {
    button1_->setText(QString::fromLatin1(caption));
    startOffered_ = std::strcmp(caption, kStartCaption) == 0;
}

void TDLForm::breakConnection() {
    link_.setLinkState(LinkState::Idle);
    link_.StopReader();
    addLine("Connection is broken");
    setButtonCaption(kStartCaption);
}

void TDLForm::Button1KeyDown(std::uint16_t key) {
    if (key == kVkEscape && link_.linkState() == LinkState::AwaitingTarget) breakConnection();
}

void TDLForm::Timer1Timer() {
    // The run lets posted and timer events through while it waits; the tick is its caller.
    if (runInProgress_) return;
    const TransferMode mode = mode_.load();
    bool somethingToSend = false;
    for (int page = 0; page < kPageCount && !somethingToSend; ++page)
        somethingToSend = KellLetolteni(image_, mode, page);

    if (!somethingToSend) {
        if (!label1_->text().isEmpty()) {
            FillTable(imageContext_, mode_);
            return;
        }
        setStatusCaption(QStringLiteral("Choose file!"));
    } else if (coolDownTicks_ == 0) {
        progressBar1_->setValue(0);
        if (button1_->isHidden()) {
            button1_->show();
            progressBar1_->hide();
            setButtonCaption(kStartCaption);
        }
        switch (link_.linkState()) {
            case LinkState::AwaitingTarget:
                setStatusCaption(QStringLiteral("Press Reset!"));
                break;
            case LinkState::Idle:
                setStatusCaption(QString());
                break;
            case LinkState::Connected:
                break;
        }
    }

    if (link_.linkState() == LinkState::Connected) {
        addLine("Connection right.");
        setButtonCaption("");
        button1_->hide();
        progressBar1_->show();
        // The run keeps the GUI thread; show the bar in the button's place before it starts.
        repaint(button1_->geometry());
        Letoltes();
        link_.setLinkState(LinkState::Idle);
        coolDownTicks_ = kCoolDownTicks;
    }

    if (coolDownTicks_ != 0) --coolDownTicks_;
}

void TDLForm::Letoltes() {
    DownloadContext context{link_, imageContext_, *this, mode_, prevRead_,
                            historyFileName_.c_str()};
    runInProgress_ = true;
    teldo::Letoltes(context, outcome_);
    runInProgress_ = false;
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void TDLForm::waitStep(const SerialLink& link, int ms) {
    // Paint, window-manager and posted events (a receive-thread box among them) are
    // handled; clicks and keys stay queued until the run is over. The wait after them
    // ends when the reply comes, so events cost the exchange nothing.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    link.waitForReply(ms);
}

// ---- Menu -----------------------------------------------------------------------------

void TDLForm::HWInfo1Click() {
    if (hwInfoForm_ == nullptr) return;
    if (hwInfoForm_->isVisible()) {
        // Minimized, it is visible but not on screen: bring it back first.
        if (hwInfoForm_->isMinimized())
            hwInfoForm_->setWindowState(hwInfoForm_->windowState() & ~Qt::WindowMinimized);
        hwInfoForm_->raise();
        hwInfoForm_->activateWindow();
        return;
    }
    hwInfoForm_->show();
}

void TDLForm::Exit1Click() {
    // Ends the message loop without a close query, so nothing is stored.
    QCoreApplication::exit(0);
}

void TDLForm::CheckedOutAll() {
    for (QAction* item : {n768001_, n576001_, n384001_, n192001_, n96001_})
        item->setChecked(false);
}

void TDLForm::chooseBaud(QAction* item, int rate) {
    CheckedOutAll();
    item->setChecked(true);
    baudRate_ = rate;
}

void TDLForm::N768001Click() { chooseBaud(n768001_, 76800); }
void TDLForm::N576001Click() { chooseBaud(n576001_, 57600); }
void TDLForm::N384001Click() { chooseBaud(n384001_, 38400); }
void TDLForm::N192001Click() { chooseBaud(n192001_, 19200); }
void TDLForm::N96001Click() { chooseBaud(n96001_, 9600); }

// ---- Captions and lists ---------------------------------------------------------------

QString TDLForm::fileCaption() const { return label1_->text(); }

void TDLForm::setFileCaption(const QString& caption) {
    label1_->setText(caption);
    label1_->setToolTip(caption);  // the whole path, however it is elided
}

QString TDLForm::titleCaption() const { return label3_->text(); }

void TDLForm::setTitleCaption(const QString& caption) { label3_->setText(caption); }

const char* TDLForm::captionBytes(const QLabel* label, QByteArray& bytes) {
    // Renewed only when the caption changed, so an earlier pointer stays valid until then.
    const QByteArray now = label->text().toLocal8Bit();
    if (now != bytes) bytes = now;
    return bytes.constData();
}

const char* TDLForm::status() const { return captionBytes(label2_, statusBytes_); }

void TDLForm::setStatusCaption(const QString& caption) {
    label2_->setText(caption);
}

void TDLForm::addLine(const char* line) {
    listBox1_->appendPlainText(QString::fromLocal8Bit(line != nullptr ? line : ""));
    ++messageCount_;
}

QStringList TDLForm::messageLines() const {
    QStringList lines;
    if (messageCount_ == 0) return lines;
    for (QTextBlock block = listBox1_->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void TDLForm::setDialogFolder(const QString& folder) { dialogFolder_ = folder; }

// ---- Placement ------------------------------------------------------------------------

// Stored and restored are the same thing, the client area: under a window manager a move()
// of a framed window and the frame origin that pos() reads differ by the title bar, so the
// window crept up by it at every start. The four values are applied as one rectangle: a
// window manager answers each request later, and a size asked for between two moves would
// be undone by the answer to the first.
int TDLForm::placementTop() const { return geometry().y(); }
int TDLForm::placementLeft() const { return geometry().x(); }
int TDLForm::placementHeight() const { return height(); }
int TDLForm::placementWidth() const { return width(); }

// QRect keeps its far edges as ints too: a hostile stored value (the 32-bit limits) must not
// overflow them. Half a billion pixels is beyond any desktop.
static constexpr int kFarthestEdge = 1 << 29;
static int withinEdges(int value) { return std::clamp(value, -kFarthestEdge, kFarthestEdge); }

void TDLForm::setPlacementTop(int top) {
    placement_.moveTop(withinEdges(top));
    setGeometry(placement_);
}

void TDLForm::setPlacementLeft(int left) {
    placement_.moveLeft(withinEdges(left));
    setGeometry(placement_);
}

// A stored size is kept within the screens, as the desktop keeps any window within its
// largest tracking size: a window of a billion pixels would need petabytes to paint.
void TDLForm::setPlacementHeight(int height) {
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (on != nullptr) height = std::min(height, on->virtualGeometry().height());
    placement_.setHeight(std::clamp(height, 0, kFarthestEdge));
    setGeometry(placement_);
}

void TDLForm::setPlacementWidth(int width) {
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (on != nullptr) width = std::min(width, on->virtualGeometry().width());
    placement_.setWidth(std::clamp(width, 0, kFarthestEdge));
    setGeometry(placement_);
}

int TDLForm::portIndex() const { return radioGroup1_->currentIndex(); }

void TDLForm::setPortIndex(int index) {
    radioGroup1_->setCurrentIndex(index >= 0 && index < radioGroup1_->count() ? index : -1);
}

void TDLForm::setPortSelectorEnabled(bool enabled) { radioGroup1_->setEnabled(enabled); }

// ---- The download run's view ----------------------------------------------------------

void TDLForm::setStatus(const char* text) {
    setStatusCaption(QString::fromLocal8Bit(text != nullptr ? text : ""));
    // The GUI thread is inside the run and paints nothing by itself.
    label2_->repaint();
}

void TDLForm::setProgressPosition(int position) { progressBar1_->setValue(position); }

void TDLForm::setProgressMaximum(int maximum) {
    // A range of 0 to 0 would turn the bar into a busy indicator (a block read sends no
    // page); an empty bar is what such a run shows.
    progressBar1_->setMaximum(maximum > 0 ? maximum : 1);
}

void TDLForm::stepProgress() {
    progressBar1_->setValue(progressBar1_->value() + 1);
    progressBar1_->repaint();
}

void TDLForm::clearComment() {
    if (hwInfoForm_ != nullptr) hwInfoForm_->clearComment();
}

void TDLForm::appendComment(const char* text) {
    if (hwInfoForm_ != nullptr) hwInfoForm_->appendComment(text);
}

}  // namespace teldo
