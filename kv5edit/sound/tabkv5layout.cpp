// The sound page built from its template: every control at its place, in the template's
// order, which is also the order the Tab key goes through them.
#include "sound/tabkv5layout.h"

#include "sound/quietcontrols.h"
#include "widgets/accessibility.h"
#include "widgets/dialogunits.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"
#include "widgets/ocstatic.h"
#include "widgets/updownctrl.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// The highest value of a MIDI data byte, which has seven bits.
constexpr int kParamSliderMax = 127;

} // namespace

void TabKV5::createControls()
{
    // The font comes first, as DialogUnits turns template units into pixels by the font it is
    // given.
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());
    setFixedSize(units.toPixels(QSize(642, 195)));

    auto label = [&](int id, const QRect& r, const char* text) {
        auto* l = units.create<OCStatic>(this, id, r, QString::fromLatin1(text));
        mColouredControls.push_back(l);
        return l;
    };
    auto checkBox = [&](int id, const QRect& r, const char* text) {
        auto* b = units.create<OCheckBox>(this, id, r, QString::fromLatin1(text));
        mColouredControls.push_back(b);
        return b;
    };
    auto slider = [&](int id, const QRect& r, int lo, int hi) {
        auto* s = units.create<OCSliderCtrl>(this, id, r);
        mColouredControls.push_back(s);
        // setRange moves a value outside the new range to its nearest end and emits valueChanged;
        // the blocker keeps that quiet until the lambda returns.
        const QSignalBlocker blocker(s);
        s->setRange(lo, hi);
        return s;
    };
    auto button = [&](int id, const QRect& r, const char* text) {
        auto* b = units.create<QPushButton>(this, id, r, QString::fromLatin1(text));
        // Enter does nothing on the page: no button takes it over.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    auto combo = [&](int id, const QRect& r, const QStringList& items) {
        auto* c = units.create<QComboBox>(this, id, r);
        c->addItems(items);
        // A QComboBox selects its first item when it is filled. Index -1 takes that back, so the
        // box does not claim a value before one is known.
        showIndex(*c, -1);
        return c;
    };

    // Top rows: program, files, clock.
    label(1082, {3, 3, 30, 10}, "Program: ");
    auto* programBox = units.create<QLineEdit>(this, kIdProgram, {33, 1, 24, 14});
    auto* upDown = units.create<UpDownCtrl>(this, kIdUpDown, {57, 1, 9, 14});
    upDown->setBuddy(programBox);
    // Each text box of the page gets this filter; without it the box would keep Ctrl+Z for itself
    // even when nothing is typed in it.
    programBox->installEventFilter(this);
    QPushButton* store = button(kIdStore, {72, 1, 45, 14}, "Store");
    store->setEnabled(false);
    // The parts get their controls through attach once these exist; this one looks after the
    // program box, its arrows and Store, which starts disabled.
    mPrograms.attach({programBox, upDown, store});
    button(kIdRestore, {120, 1, 45, 14}, "Restore");
    mSave = button(kIdSave, {168, 1, 45, 14}, "Save...");
    button(kIdLoad, {216, 1, 45, 14}, "Load...");
    OCheckBox* midiClock = checkBox(kIdMidiClock, {420, 3, 48, 10}, "MIDI Clock");
    auto* tempo = units.create<QLineEdit>(this, kIdTempo, {470, 1, 24, 14});
    tempo->installEventFilter(this);
    OCSliderCtrl* tempoSlider =
        slider(kIdTempoSlider, {496, 1, 140, 15}, MidiClockGenerator::kMinTempo,
               MidiClockGenerator::kMaxTempo);
    // The clock's tempo stands beside its check box, with no label of its own.
    for (QWidget* w : std::initializer_list<QWidget*>{tempo, tempoSlider})
        w->setAccessibleName(QStringLiteral("MIDI Clock tempo"));
    Accessibility::setValueUnit(*tempoSlider, QStringLiteral("BPM"));
    button(kIdCopy, {3, 17, 45, 14}, "Copy");
    QPushButton* paste = button(kIdPaste, {51, 17, 45, 14}, "Paste");
    paste->setEnabled(false);
    mClipboard.attach(paste);
    button(kIdFactoryDefault, {99, 17, 60, 14}, "Factory default");
    button(kIdRandom, {162, 17, 45, 14}, "Random");
    auto* currentClock = units.create<QLabel>(this, kIdCurrentClock, {420, 20, 150, 10},
                                              QStringLiteral("Current clock:"));
    mClock.attach({midiClock, tempo, tempoSlider, currentClock});
    // Starts with all pointers null and is filled along the way, some of it inside the two loops
    // below. It goes to mChoices at the very end, when every control it names has been made.
    ChoiceControls::Controls choices{};
    label(1101, {3, 36, 70, 10}, "Controller #3 Mode: ");
    choices.controller3Mode = combo(kIdController3Mode, {75, 34, 90, 60},
                                    {QStringLiteral("Normal"), QStringLiteral("Second Mode")});

    // The parameter area.
    label(1083, {3, 65, 60, 10}, "Oscillator Mode: ");
    choices.oscillatorMode = combo(kIdOscillatorMode, {63, 63, 64, 60},
                                   {QStringLiteral("Mono"), QStringLiteral("Poly"),
                                    QStringLiteral("Dual Osc"), QStringLiteral("Octave Osc")});
    label(1084, {133, 65, 38, 10}, "Waveform: ");
    choices.waveform = combo(kIdWaveform, {171, 63, 80, 60},
                             {QStringLiteral("Waveform 1"), QStringLiteral("Waveform 2"),
                              QStringLiteral("Waveform 3"), QStringLiteral("Waveform 4")});
    label(1085, {257, 65, 50, 10}, "Note Priority: ");
    choices.notePriority = combo(kIdNotePriority, {307, 63, 48, 60},
                                 {QStringLiteral("Lowest"), QStringLiteral("Highest")});
    choices.aftertouch = checkBox(kIdAftertouch, {360, 65, 48, 10}, "Aftertouch");

    for (const SliderRow& row : kSliderRows) {
        // The portamento time stands at the end of the first row, after its check box.
        const bool first = row.param == Param::PortamentoTime;
        const QRect labelRect = first ? kPortamentoTimeLabelRect : QRect(row.x, row.y + 2, 68, 10);
        const QRect editRect = first ? QRect(485, 63, 24, 13) : QRect(row.x + 70, row.y, 24, 13);
        const QRect sliderRect = first ? QRect(510, 63, 90, 15) : QRect(row.x + 95, row.y, 78, 15);
        OCStatic* l = label(row.labelId, labelRect, row.label);
        auto* edit = units.create<QLineEdit>(this, row.editId, editRect);
        OCSliderCtrl* s = slider(row.sliderId, sliderRect, 0, kParamSliderMax);
        // The set keeps the address of the row, which lasts because kSliderRows is a constant of
        // the program and not a local copy. The text and position adapters work on the widgets
        // just made.
        mSliders.push_back(std::unique_ptr<SliderSet>(
            new SliderSet{&row, s, LineEditText(*edit), SliderPosition(*s)}));
        // The choice controls need these three labels as well, so they are picked out by their ids
        // as they are built.
        if (row.labelId == kIdPortamentoTimeLabel) {
            choices.portamentoTimeLabel = l;
        } else if (row.labelId == kIdPwm1Label) {
            choices.pwm1Label = l;
        } else if (row.labelId == kIdPwm2Label) {
            choices.pwm2Label = l;
        }
        // Qt emits this on Enter and when the focus leaves the box, so it also comes when nothing
        // was typed.
        connect(edit, &QLineEdit::editingFinished, this, [this, &row, edit] {
            // Leaving a box untouched while comparing is no edit.
            if (!mChain || (mComparing && !edit->isModified())) {
                return;
            }
            // The text is kept because beginEdit may end a comparison, which writes the edited
            // values back into the boxes. If 64 is stored, the edit is 80 and 70 is typed while
            // comparing, the box would return to 80 and the 70 be lost.
            const QString typed = edit->text();
            beginEdit();
            // setText also clears the modified mark, so from here on Ctrl+Z in this box is the
            // program's undo and not the box's own.
            edit->setText(typed);
            mChain->onTextCommitted(paramInfo(row.param).controller);
            // The box's id is the merge key, so the history can tell changes made in this box from
            // those of another.
            endEdit(row.editId);
        });
        edit->installEventFilter(this);
    }

    label(1096, {3, 147, 68, 10}, "Digital Filter Type: ");
    choices.digitalFilterType = combo(
        kIdDigitalFilterType, {73, 145, 80, 60},
        {QStringLiteral("Low Pass"), QStringLiteral("Band Pass"), QStringLiteral("High Pass")});

    for (const CheckRow& row : kCheckRows) {
        OCheckBox* box = checkBox(row.id, row.rect, row.text);
        // As with the sliders, the row's address stays valid because the table outlives the page.
        mChecks.push_back(std::unique_ptr<CheckSet>(new CheckSet{&row, box, CheckBoxState(*box)}));
        // These two boxes belong to the chain's list and are known to the choice controls too.
        if (row.id == kIdPortamento) {
            choices.portamento = box;
        } else if (row.id == kIdWaveDcOffset) {
            choices.waveDcOffset = box;
        }
    }

    // Created before its boxes, so that they lie above it.
    auto* group = units.create<QGroupBox>(this, kIdModWheelGroup, {549, 81, 90, 108});
    group->setTitle(QStringLiteral("Modulation Wheel Mode"));
    // Seven boxes, 13 units apart: the first at 93, the last at 93 + 13 * 6 = 171, inside the
    // group's frame that ends at 189. They are children of the page and not of the group. They are
    // not put in mChecks, since together they make up the bits of one parameter. Id, place and
    // text all come from the same index into kModWheelRows.
    for (int i = 0; i < kModWheelBoxCount; ++i) {
        choices.modWheel[static_cast<size_t>(i)] =
            checkBox(kIdModWheelFirst + i, {555, 93 + 13 * i, 80, 10},
                     kModWheelRows[static_cast<size_t>(i)].text);
    }
    // Last, because the boxes of the modulation wheel complete the set of pointers.
    mChoices.attach(choices);
}
