#include "gui/main_window.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QResizeEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeData>
#include <QUrl>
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

#include "desktop/hwinfoform.h"
#include "gui/form_font.h"
#include "gui/hwinfo_dialog.h"
#include "gui/port_error_box.h"
#include "link/com_path.h"

namespace teldo {
namespace {

const char kCaption[] = "Zelvic DO908 Vurivazevi  V2.20";
const char kStartCaption[] = "Start";
const char kCancelCaption[] = "Cancel";
const char kAllFilesFilter[] = "Minden fajl (*.*)";

// The labels and the button; the rest of the window keeps the plain form font.
// Captions are plain text: a file name that looks like markup is still a file name.
void plainCaption(QLabel* label, const char* name) {
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
}

// Label2's texts (desktop/dlform.h), as Qt strings.
QStringList statusCaptionList() {
    QStringList captions;
    for (const std::string& caption : statusCaptions()) captions << QString::fromStdString(caption);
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

MainWindow::MainWindow(SerialLink& link, FirmwareImage& image, std::atomic<TransferMode>& mode,
                       const std::string& filesFolder)
    : timer1_(this, "Timer1", [this] {
          if (form_) form_->Timer1Timer();
      }) {
    buildControls();
    buildMenu();
    form_ = std::make_unique<TDLForm>(DesktopFronts{*this, *this, *this, timer1_, settings_}, link,
                                      image, mode, filesFolder);
}

MainWindow::~MainWindow() {
    // The decisions go first: winding a connection down enables the port selector.
    form_.reset();
}

void MainWindow::setHWInfoDialog(HWInfoDialog* dialog) {
    hwInfoDialog_ = dialog;
    form_->setHWInfoForm(dialog != nullptr ? &dialog->form() : nullptr);
}

void MainWindow::setStartupFile(const QString& path) {
    form_->setStartupFile(QFileInfo(path).absoluteFilePath().toStdString());
}

void MainWindow::buildControls() {
    setObjectName(QStringLiteral("DLForm"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(formFont(8, false));
    // One bold font for the labels and the button, as small as their boxes need.
    const QFont bold = fittingFormFont(
        8, true,
        {{{QStringLiteral("File:")}, QSize(25, 13)},
         {statusCaptionList(), QSize(92, 13)},
         {{QLatin1String(kStartCaption), QLatin1String(kCancelCaption)}, QSize(282 - 12, 21)}});
    move(310, 97);
    resize(376, 175);

    label3_ = new ClickLabel(this, [this] { form_->Label3Click(); });
    plainCaption(label3_, "Label3");
    label3_->setFont(bold);
    label3_->setGeometry(7, 7, 25, 13);
    label3_->setText(QStringLiteral("File:"));

    label1_ = new ClickLabel(this, [this] { form_->Label1Click(); }, true);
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
    connect(button1_, &QPushButton::clicked, this, [this] { form_->Button1Click(); });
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

    setAcceptDrops(true);  // a file dropped on the window is chosen as a pick
}

// Made when first used and dropped once closed: an open dialog's model watches its folder,
// which in a busy folder costs a core while the dialog is not even shown.
QFileDialog* MainWindow::OpenDialog1() {
    if (openDialog1_ != nullptr) return openDialog1_;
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
    QFileDialog* dialog = openDialog1_;
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (model != nullptr && filter == QLatin1String(kAllFilesFilter))
            model->setNameFilters({QStringLiteral("*")});
    });
    // The last file's name, selected: typing replaces it.
    if (!lastPick_.isEmpty()) dialog->selectFile(lastPick_);
    return openDialog1_;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The message list takes what the window has beyond its design size; the other
    // controls keep their places.
    listBox1_->setGeometry(7, 65, std::max(354, width() - 22), std::max(72, height() - 103));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    form_->FileDropped(QFileInfo(urls.first().toLocalFile()).absoluteFilePath().toStdString());
}

void MainWindow::buildMenu() {
    popupMenu1_ = new QMenu(this);
    popupMenu1_->setObjectName(QStringLiteral("PopupMenu1"));
    hwInfo1_ = popupMenu1_->addAction(QStringLiteral("&HW Info"));
    hwInfo1_->setObjectName(QStringLiteral("HWInfo1"));
    connect(hwInfo1_, &QAction::triggered, this, [this] { form_->HWInfo1Click(); });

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
        connect(action, &QAction::triggered, this, [this, handler] { (form_.get()->*handler)(); });
        *item.action = action;
    }

    repeat1_ = popupMenu1_->addAction(QStringLiteral("&Repeat"));
    repeat1_->setObjectName(QStringLiteral("Repeat1"));
    repeat1_->setCheckable(true);
    // The check mark is the window's to set: a trigger only asks for the change.
    connect(repeat1_, &QAction::triggered, this, [this] {
        repeat1_->setChecked(form_->repeat());
        form_->Repeat1Click();
    });

    changeFile1_ = popupMenu1_->addAction(QStringLiteral("&Change File"));
    changeFile1_->setShortcut(QKeySequence::Open);  // Ctrl+O, in the window as in the menu
    changeFile1_->setShortcutContext(Qt::WindowShortcut);
    addAction(changeFile1_);
    changeFile1_->setObjectName(QStringLiteral("ChangeFile1"));
    connect(changeFile1_, &QAction::triggered, this, [this] { form_->ChangeFile1Click(); });
    exit1_ = popupMenu1_->addAction(QStringLiteral("&Exit"));
    exit1_->setObjectName(QStringLiteral("Exit1"));
    connect(exit1_, &QAction::triggered, this, [this] { form_->Exit1Click(); });
}

// ---- Window events --------------------------------------------------------------------

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) form_->FormActivate();
    return QWidget::event(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Without a window manager a new window is never activated; the settings must still
    // be restored once the window is up.
    if (!event->spontaneous()) QTimer::singleShot(0, this, [this] { form_->FormActivate(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (form_->FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key and Shift+F10; a right click comes through mousePressEvent.
    if (event->reason() == QContextMenuEvent::Keyboard) form_->FormContextMenuKey();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        form_->FormContextMenuKey();
        return;
    }
    // Esc gives up a pending connection whichever control has the focus (Button1 hands
    // its keys to Button1KeyDown itself).
    if (event->key() == Qt::Key_Escape && focusWidget() != button1_) form_->Button1KeyDown(kVkEscape);
    QWidget::keyPressEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // A press a control did not take arrives here too; only the free area counts.
    if (childAt(at) == nullptr) {
        const Qt::MouseButton button = event->button();
        form_->FormMouseDown(button == Qt::RightButton  ? MouseButton::Right
                             : button == Qt::LeftButton ? MouseButton::Left
                                                        : MouseButton::Middle,
                             at.x(), at.y());
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::showPortDevices() {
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The mapping may have changed (settings file, a device plugged in): look again just
    // before the tip or the list shows.
    if (watched == radioGroup1_ &&
        (event->type() == QEvent::ToolTip || event->type() == QEvent::MouseButtonPress))
        showPortDevices();
    if (watched == button1_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter on the focused button is a click, as Space is.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            button1_->click();
            return true;
        }
        form_->Button1KeyDown(key == Qt::Key_Escape ? kVkEscape : static_cast<std::uint16_t>(key));
    }
    return QWidget::eventFilter(watched, event);
}

// ---- MainWindowFront --------------------------------------------------------------------

QWidget* MainWindow::control(Control control) const {
    switch (control) {
        case Control::Label1: return label1_;
        case Control::Label2: return label2_;
        case Control::Label3: return label3_;
        case Control::Button1: return button1_;
        case Control::ProgressBar1: return progressBar1_;
        case Control::RadioGroup1: return radioGroup1_;
    }
    return nullptr;
}

void MainWindow::setCaption(Control which, const char* text) {
    const QString caption = QString::fromUtf8(text != nullptr ? text : "");
    switch (which) {
        case Control::Label1:
            label1_->setText(caption);
            label1_->setToolTip(caption);  // the whole path, however it is elided
            break;
        case Control::Label2: label2_->setText(caption); break;
        case Control::Label3: label3_->setText(caption); break;
        case Control::Button1: button1_->setText(caption); break;
        case Control::ProgressBar1:
        case Control::RadioGroup1: break;
    }
}

void MainWindow::setVisible(Control which, bool visible) { control(which)->setVisible(visible); }

void MainWindow::setEnabled(Control which, bool enabled) { control(which)->setEnabled(enabled); }

void MainWindow::repaintNow(Control which) {
    // The bar lies in the button's place: the whole place is painted, the bar with it.
    if (which == Control::ProgressBar1) {
        repaint(button1_->geometry());
        return;
    }
    control(which)->repaint();
}

void MainWindow::clearLines() {
    listBox1_->clear();
    messageCount_ = 0;
}

void MainWindow::addLine(const char* line) {
    listBox1_->appendPlainText(QString::fromUtf8(line != nullptr ? line : ""));
    ++messageCount_;
}

QStringList MainWindow::messageLines() const {
    QStringList lines;
    if (messageCount_ == 0) return lines;
    for (QTextBlock block = listBox1_->document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

std::vector<std::string> MainWindow::lines() const {
    std::vector<std::string> result;
    for (const QString& line : messageLines()) result.push_back(line.toStdString());
    return result;
}

void MainWindow::setProgressMaximum(int maximum) { progressBar1_->setMaximum(maximum); }

void MainWindow::setProgressPosition(int position) { progressBar1_->setValue(position); }

int MainWindow::portIndex() const { return radioGroup1_->currentIndex(); }

void MainWindow::setPortIndex(int index) {
    radioGroup1_->setCurrentIndex(index >= 0 && index < radioGroup1_->count() ? index : -1);
}

QAction* MainWindow::menuAction(MenuItem item) const {
    switch (item) {
        case MenuItem::N768001: return n768001_;
        case MenuItem::N576001: return n576001_;
        case MenuItem::N384001: return n384001_;
        case MenuItem::N192001: return n192001_;
        case MenuItem::N96001: return n96001_;
        case MenuItem::Repeat1: return repeat1_;
    }
    return nullptr;
}

void MainWindow::setChecked(MenuItem item, bool checked) { menuAction(item)->setChecked(checked); }

// The client area: under a window manager a move() of a framed window and the frame origin
// that pos() reads differ by the title bar, so the window would creep up by it at every start.
Placement MainWindow::placement() const {
    const QRect at = geometry();
    return {at.x(), at.y(), at.width(), at.height()};
}

void MainWindow::setPlacement(const Placement& p) { setGeometry(p.left, p.top, p.width, p.height); }

Placement MainWindow::desktopArea() const {
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (on == nullptr) return {};
    const QRect area = on->virtualGeometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

void MainWindow::popupMenu(int x, int y) {
    // x and y are client coordinates: the menu opens at the pointer, not a frame higher.
    popupMenu1_->popup(mapToGlobal(QPoint(x, y)));
}

void MainWindow::quit() { QCoreApplication::exit(0); }

void MainWindow::closeSoon() {
    QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::handleEventsDuringRun() {
    // Every event is handled, so Esc and a close request reach the run; the decisions
    // refuse what must wait for its end (a click on Start, the file, the menu).
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- Boxes and the open dialog ----------------------------------------------------------

void MainWindow::errorBox(const char* text) { showErrorBox(this, QString::fromUtf8(text)); }

void MainWindow::dialogBox(const char* caption, const char* text) {
    QWidget* owner = hwInfoDialog_ != nullptr ? static_cast<QWidget*>(hwInfoDialog_) : this;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ok, owner);
    runBox(box, Qt::WindowModal);  // owned by the dialog: the main window stays usable
}

bool MainWindow::run(const std::string& folder, std::string& chosen) {
    QFileDialog* dialog = OpenDialog1();
    if (!folder.empty()) dialog->setDirectory(QString::fromStdString(folder));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const QStringList files = dialog->selectedFiles();
    // Gone with its model and its completer's pop-up, so nothing watches or eats a click.
    openDialog1_ = nullptr;
    dialog->deleteLater();
    if (!accepted || files.isEmpty()) return false;
    lastPick_ = files.first();
    chosen = files.first().toStdString();
    return true;
}

}  // namespace teldo
