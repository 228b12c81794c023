#include "ui/kv5editdlg.h"

#include "midi/midioutput.h"
#include "ui/aboutdlg.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>

#include <algorithm>

namespace {

using namespace SettingsKeys;

// The window's template is 661 x 359 dialog units.
constexpr int kTemplateWidth = 661;
constexpr int kTemplateHeight = 359;

struct TemplateRect
{
    int x, y, w, h;
};

// Reads a typed number the way the edit boxes take it: a decimal integer of which only the
// low 8 bits count (300 gives 44, -1 gives 255). Text that is no number is not taken.
bool readLowByte(const QString& text, int& value)
{
    bool ok = false;
    qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    value = static_cast<int>(static_cast<unsigned long long>(n) & 0xFF);
    return true;
}

} // namespace

CKV5EditDlg::CKV5EditDlg(SettingsStore& settings, QWidget* parent)
    : QDialog(parent), mSettings(settings)
{
    createControls();
    initialise();
}

CKV5EditDlg::~CKV5EditDlg()
{
    // Hiding the window moves the focus, and an edit box that loses it would take its value:
    // nothing may reach the window's handlers while it is being taken apart.
    for (QObject* child : children())
        child->disconnect(this);
}

void CKV5EditDlg::createControls()
{
    // The template's font is 8 points; dialog units follow the average width of the letters.
    QFont dialogFont = font();
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    const QFontMetrics metrics(dialogFont);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = std::max(1, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    const int baseY = std::max(1, metrics.height());
    auto place = [&](QWidget* widget, int id, TemplateRect r) {
        widget->setObjectName(QStringLiteral("ctl%1").arg(id));
        widget->setGeometry(r.x * baseX / 4, r.y * baseY / 8, r.w * baseX / 4, r.h * baseY / 8);
    };
    setFixedSize(kTemplateWidth * baseX / 4, kTemplateHeight * baseY / 8);

    mTabs = new QTabBar(this);
    place(mTabs, kIdTabs, {7, 7, 647, 14});
    mTabs->setExpanding(false);

    mActivateKeyboard = new QCheckBox(QStringLiteral("Activate PC keyboard  input"), this);
    place(mActivateKeyboard, kIdActivateKeyboard, {7, 223, 106, 10});
    mAllNotesOff = new QPushButton(QStringLiteral("All Notes Off"), this);
    place(mAllNotesOff, kIdAllNotesOff, {117, 220, 50, 14});
    place(new QLabel(QStringLiteral("Velocity: "), this), kIdVelocityLabel, {180, 219, 35, 16});
    mVelocityEdit = new QLineEdit(this);
    place(mVelocityEdit, kIdVelocityEdit, {216, 219, 29, 14});
    mVelocitySlider = new QSlider(Qt::Horizontal, this);
    place(mVelocitySlider, kIdVelocitySlider, {246, 218, 103, 15});
    mUseForMidiIn = new QCheckBox(QStringLiteral("use for MIDI in"), this);
    place(mUseForMidiIn, kIdUseForMidiIn, {350, 222, 74, 10});
    place(new QLabel(QStringLiteral("Modulation Wheel: "), this), kIdModulationLabel,
          {451, 219, 66, 16});
    mModulationEdit = new QLineEdit(this);
    place(mModulationEdit, kIdModulationEdit, {517, 219, 29, 14});
    mModulationSlider = new QSlider(Qt::Horizontal, this);
    place(mModulationSlider, kIdModulationSlider, {547, 218, 103, 15});

    place(new QLabel(QStringLiteral("Test : "), this), kIdTestLabel, {16, 335, 28, 16});
    mSongList = new QComboBox(this);
    place(mSongList, kIdSongList, {44, 337, 114, 14});
    mSongList->addItems({QStringLiteral("Bass"), QStringLiteral("Theme"),
                         QStringLiteral("Bass+Theme")});
    mStart = new QPushButton(QStringLiteral("Start"), this);
    place(mStart, kIdStart, {164, 336, 50, 14});
    mPause = new QPushButton(QStringLiteral("PAUSE"), this);
    place(mPause, kIdPause, {217, 336, 50, 14});
    mPause->setEnabled(false);
    mRecord = new QPushButton(QStringLiteral("RECORD"), this);
    place(mRecord, kIdRecord, {270, 336, 50, 14});
    place(new QLabel(QStringLiteral("Tempo: "), this), kIdTempoLabel, {370, 336, 36, 13});
    mTempoEdit = new QLineEdit(this);
    place(mTempoEdit, kIdTempoEdit, {408, 336, 29, 14});
    mTempoSlider = new QSlider(Qt::Horizontal, this);
    place(mTempoSlider, kIdTempoSlider, {440, 335, 100, 15});

    // Enter belongs to the window, which does nothing with it: no button takes it over.
    for (QPushButton* button : {mAllNotesOff, mStart, mPause, mRecord}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // The pages share the area below the tabs; until their own pages arrive they are empty.
    const TemplateRect pageArea{7, 21, 647, 197};
    const char* pageNames[kTabCount] = {"pageKV5", "pageSettings", "pageMapping", "pageSpeech"};
    for (int i = 0; i < kTabCount; ++i) {
        auto* page = new QWidget(this);
        page->setGeometry(pageArea.x * baseX / 4, pageArea.y * baseY / 8, pageArea.w * baseX / 4,
                          pageArea.h * baseY / 8);
        page->setObjectName(QString::fromLatin1(pageNames[i]));
        page->hide();
        mPages[i] = page;
    }

    connect(mActivateKeyboard, &QCheckBox::clicked, this, [this](bool checked) {
        mSettings.putInt(kLastSettings, kActivateKeyboard, checked ? 1 : 0);
        repaint();
    });
    connect(mUseForMidiIn, &QCheckBox::clicked, this,
            [this](bool checked) { mOverwriteVelocity = checked; });
    connect(mAllNotesOff, &QPushButton::clicked, this, &CKV5EditDlg::allNotesOff);
    connect(mVelocityEdit, &QLineEdit::editingFinished, this, [this] {
        takeEditValue(mVelocitySlider, mVelocityEdit, mVelocity, kNoController, 0, 127);
    });
    connect(mModulationEdit, &QLineEdit::editingFinished, this, [this] {
        takeEditValue(mModulationSlider, mModulationEdit, mModulation, 1, 0, 127);
    });
    connect(mTempoEdit, &QLineEdit::editingFinished, this, &CKV5EditDlg::takeTempoFromEdit);
    connect(mVelocitySlider, &QSlider::valueChanged, this, [this] {
        takeSliderValue(mVelocitySlider, mVelocityEdit, mVelocity, kNoController, 0, 127);
    });
    connect(mModulationSlider, &QSlider::valueChanged, this, [this] {
        takeSliderValue(mModulationSlider, mModulationEdit, mModulation, 1, 0, 127);
    });
    connect(mTempoSlider, &QSlider::valueChanged, this, &CKV5EditDlg::takeTempoFromSlider);
    // The page follows the highlighted tab, whether the mouse or the keyboard moved it.
    connect(mTabs, &QTabBar::currentChanged, this, &CKV5EditDlg::switchPage);
}

void CKV5EditDlg::initialise()
{
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(210, 196, 148));
    background.setColor(QPalette::WindowText, Qt::black);
    setPalette(background);
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Ornvek KV5 Editor 1.6.3"));
    setWindowIcon(kv5EditIcon());

    {
        const QSignalBlocker block(mTabs);
        for (const char* caption : {"KV5", "Settings", "Mapping", "Speech"})
            mTabs->addTab(QString::fromLatin1(caption));
    }

    mOverwriteVelocity = mSettings.getInt(kLastSettings, kOverwriteVelocity, 0) != 0;
    const int storedModulation = mSettings.getInt(kLastSettings, kModulation, 64);
    mUseForMidiIn->setChecked(mOverwriteVelocity);
    mTempo = mSettings.getInt(kLastSettings, kSongTempo, 100);
    mSongList->setCurrentIndex(0);

    if (mTempo < 15 || mTempo > 200)
        mTempo = 100;
    {
        const QSignalBlocker blockVelocity(mVelocitySlider);
        const QSignalBlocker blockModulation(mModulationSlider);
        const QSignalBlocker blockTempo(mTempoSlider);
        mVelocitySlider->setRange(0, 127);
        mModulationSlider->setRange(0, 127);
        mTempoSlider->setRange(15, 200);
    }
    showTempo();

    const int velocity = mVelocity;
    mVelocity = 255;
    setBoundedValue(mVelocitySlider, mVelocityEdit, mVelocity, velocity, kNoController, 0, 127);
    setBoundedValue(mModulationSlider, mModulationEdit, mModulation, storedModulation, 1, 0, 127);

    mActivateKeyboard->setChecked(mSettings.getInt(kLastSettings, kActivateKeyboard, 0) != 0);
    mInitialised = true;

    int tab = mSettings.getInt(kLastSettings, kLastTab, 0);
    tab = std::clamp(tab, 0, kTabCount - 1);
    {
        const QSignalBlocker block(mTabs);
        mTabs->setCurrentIndex(tab);
    }
    switchPage(tab);
}

void CKV5EditDlg::send(int status, int data1, int data2)
{
    if (mOutput != nullptr)
        mOutput->sendToOutputs(status, data1, data2);
}

void CKV5EditDlg::noteOn(int note, int velocity, bool& changed)
{
    changed = false;
    if (note < 0 || note > 127 || velocity == 0 || mHeldNotes[note] != 0)
        return;
    mHeldNotes[note] = velocity;
    const int k = note - kFirstKeyNote;
    if (k >= 0 && k < kKeyCount && !mKeyPressed[k]) {
        mKeyPressed[k] = true;
        changed = true;
    }
    send(0x90, note, velocity);
}

void CKV5EditDlg::noteOff(int note, int velocity, bool& changed)
{
    changed = false;
    if (note < 0 || note > 127)
        return;
    mHeldNotes[note] = 0;
    const int k = note - kFirstKeyNote;
    if (k >= 0 && k < kKeyCount && mKeyPressed[k]) {
        mKeyPressed[k] = false;
        changed = true;
    }
    send(0x80, note, velocity & 0x7F);
}

void CKV5EditDlg::allNotesOff()
{
    send(0xB0, 120, 0);
    send(0xB0, 123, 0);
    mKeyPressed.fill(false);
    // The instrument has just been silenced: a note whose note-off never came may be played
    // again.
    mHeldNotes.fill(0);
    repaint();
}

void CKV5EditDlg::repaint()
{
    update();
}

void CKV5EditDlg::switchPage(int index)
{
    QWidget* page = index >= 0 && index < kTabCount ? mPages[index] : nullptr;
    if (page == nullptr || index == mCurrentPage)
        return;
    if (mCurrentPage >= 0) {
        mPages[mCurrentPage]->setEnabled(false);
        mPages[mCurrentPage]->hide();
    }
    mCurrentPage = index;
    page->setEnabled(true);
    page->show();
    page->raise();
    if (mTabs->currentIndex() != index) {
        const QSignalBlocker block(mTabs);
        mTabs->setCurrentIndex(index);
    }
    update();
}

void CKV5EditDlg::setBoundedValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int v, int c,
                                  int lo, int hi)
{
    const int value = v & 0xFF;
    if (value < lo || value > hi) {
        // Out of range: the controls show the stored value again.
        if (edit != nullptr)
            edit->setText(QString::number(field));
        if (slider != nullptr) {
            const QSignalBlocker block(slider);
            slider->setValue(field);
        }
        return;
    }
    if (value == field)
        return;
    field = static_cast<uint8_t>(value);
    if (edit != nullptr)
        edit->setText(QString::number(field));
    if (slider != nullptr) {
        const QSignalBlocker block(slider);
        slider->setValue(field);
    }
    if (c != kNoController)
        send(0xB0, c, field);
}

void CKV5EditDlg::takeEditValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo,
                                int hi)
{
    int value = 0;
    if (readLowByte(edit->text(), value) && value >= lo && value <= hi && value != field) {
        field = static_cast<uint8_t>(value);
        if (c != kNoController)
            send(0xB0, c, field);
    }
    edit->setText(QString::number(field));
    if (slider != nullptr) {
        const QSignalBlocker block(slider);
        slider->setValue(field);
    }
}

void CKV5EditDlg::takeSliderValue(QSlider* slider, QLineEdit* edit, uint8_t& field, int c, int lo,
                                  int hi)
{
    setBoundedValue(slider, edit, field, slider->value(), c, lo, hi);
}

void CKV5EditDlg::takeTempoFromEdit()
{
    int value = 0;
    if (readLowByte(mTempoEdit->text(), value) && value >= 15 && value <= 200 && value != mTempo)
        mTempo = value;
    showTempo();
}

void CKV5EditDlg::takeTempoFromSlider()
{
    const int p = mTempoSlider->value();
    if (p >= 15 && p <= 200 && p != mTempo)
        mTempo = p;
    showTempo();
}

void CKV5EditDlg::showTempo()
{
    mTempoEdit->setText(QString::number(mTempo));
    const QSignalBlocker block(mTempoSlider);
    mTempoSlider->setValue(mTempo);
}

void CKV5EditDlg::closeEvent(QCloseEvent* event)
{
    if (!mClosed) {
        mClosed = true;
        mSettings.putInt(kLastSettings, kOverwriteVelocity, mOverwriteVelocity ? 1 : 0);
        mSettings.putInt(kLastSettings, kModulation, mModulation);
        mSettings.putInt(kLastSettings, kSongTempo, mTempo);
        mSettings.putInt(kLastSettings, kLastTab, mTabs->currentIndex());
        allNotesOff();
    }
    QDialog::closeEvent(event);
}

void CKV5EditDlg::reject()
{
    // Escape ends the editor without its close steps; the instrument is still silenced, so
    // no note is left sounding after the editor is gone.
    if (!mClosed) {
        mClosed = true;
        send(0xB0, 120, 0);
        send(0xB0, 123, 0);
    }
    QDialog::reject();
}

void CKV5EditDlg::showAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CKV5EditDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The window system gives no menu of its own to add to: the about box is offered on the
    // window's background and with F1.
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About KV5Edit..."), this, &CKV5EditDlg::showAbout);
    menu.exec(event->globalPos());
}

void CKV5EditDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        showAbout();
        return;
    }
    QDialog::keyPressEvent(event);
}
