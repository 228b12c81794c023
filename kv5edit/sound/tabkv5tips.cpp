// The sound page's tooltips: what each control does, its range and, for the parameters, the
// controllers it sends, taken from the controller table so that they say what is sent.
#include "sound/tabkv5.h"

#include "sound/kv5controllers.h"
#include "sound/tabkv5layout.h"
#include "widgets/dialogunits.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

// What a parameter does to the sound.
QString purposeOf(Param p)
{
    // There is no default label, so a compiler can warn about a Param that has no text. A value
    // that meets no case gets an empty text from the return at the end, and its tooltip then shows
    // just the part about controllers.
    switch (p) {
    case Param::OscillatorMode:
        return QStringLiteral("How the oscillators play: one voice (Mono), chords (Poly), two "
                              "oscillators (Dual Osc) or an octave apart (Octave Osc).");
    case Param::Waveform:
        return QStringLiteral("The oscillator's waveform.");
    // Covers the note priority alone. Aftertouch travels in the same parameter, but its tooltip is
    // written out in setToolTips.
    case Param::NoteFlags:
        return QStringLiteral("Which note sounds when more are held than voices are free.");
    case Param::Portamento:
        return QStringLiteral("Glide from one note to the next.");
    case Param::PortamentoTime:
        return QStringLiteral("How long a glide from note to note takes.");
    case Param::OutVolume:
        return QStringLiteral("The volume at the output.");
    case Param::AdsrFilterLink:
        return QStringLiteral("The envelope also opens and closes the filter.");
    case Param::KeyOffAttack:
        return QStringLiteral("A released key starts the attack again.");
    case Param::WaveDcOffset:
        return QStringLiteral("Shifts the waveform off its centre.");
    case Param::PwmModulation:
        return QStringLiteral("The LFO modulates the pulse width.");
    case Param::PitchModulation:
        return QStringLiteral("The LFO modulates the pitch (vibrato).");
    case Param::FilterModulation:
        return QStringLiteral("The LFO modulates the filter cutoff.");
    case Param::AmpModulation:
        return QStringLiteral("The LFO modulates the volume (tremolo).");
    case Param::PreFilterVolume:
        return QStringLiteral("The level going into the filter; high levels drive it.");
    case Param::FilterDcOffset:
        return QStringLiteral("The filter's offset.");
    case Param::Pwm1:
        return QStringLiteral("Pulse width of oscillator 1.");
    case Param::Pwm2:
        return QStringLiteral("Pulse width of oscillator 2.");
    case Param::AdsrAttack:
        return QStringLiteral("How long a note takes to rise to full level.");
    case Param::AdsrDecay:
        return QStringLiteral("How long a note takes to fall from full level to the sustain level.");
    case Param::AdsrSustain:
        return QStringLiteral("The level a held note keeps.");
    case Param::AdsrRelease:
        return QStringLiteral("How long a note takes to fade once its key is released.");
    case Param::DigitalCutoff:
        return QStringLiteral("Cutoff frequency of the digital filter.");
    case Param::Resonance:
        return QStringLiteral("How strongly the filter rings at its cutoff.");
    case Param::AnalogCutoff:
        return QStringLiteral("Cutoff frequency of the analog filter.");
    case Param::DigitalFilterType:
        return QStringLiteral("The digital filter's kind.");
    case Param::ModWheelMode:
        return QStringLiteral("What the modulation wheel moves.");
    case Param::Controller3Mode:
        return QStringLiteral("What controller 3 does; in the second modes the drum firmware "
                              "plays a bass drum on waveform 1.");
    }
    return {};
}

QString numbers(const std::vector<int>& values)
{
    // Joins numbers as in a sentence: 17 gives "17", and 1, 2, 3 gives "1, 2 and 3".
    QStringList list;
    for (int v : values) {
        list << QString::number(v);
    }
    // An empty list gives an empty text and must not reach takeLast, which needs an element.
    if (list.size() <= 1) {
        return list.join(QString());
    }
    // takeLast also removes the number from the list, so the join below covers only those before
    // it.
    const QString last = list.takeLast();
    return list.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// "Sends controller 17; also takes 73 from a keyboard."
QString controllerText(Param p, const QString& sent)
{
    // The caller words what is sent; this adds what is taken on input, if the table lists
    // anything. A single 73 adds " Also takes controller 73 from a keyboard."; 73 and 75 would add
    // "controllers 73 and 75". With none listed, the text comes back as it was.
    const ParamInfo& info = paramInfo(p);
    std::vector<int> also(info.alsoOnInput().begin(), info.alsoOnInput().end());
    QString text = sent;
    if (!also.empty()) {
        text += QStringLiteral(" Also takes controller%1 %2 from a keyboard.")
                    .arg(also.size() > 1 ? QStringLiteral("s") : QString(), numbers(also));
    }
    return text;
}

QString plainTip(Param p, const QString& range)
{
    // Puts the purpose and range on the first line and the controllers on the second. It suits
    // parameters that send their value on one controller, as those with sliders do.
    const int c = paramInfo(p).controller;
    return purposeOf(p) + QLatin1Char(' ') + range + QLatin1Char('\n') +
           controllerText(p, QStringLiteral("Sends controller %1.").arg(c));
}

} // namespace

void TabKV5::setToolTips()
{
    // Controls are looked up by the object name made from their id, so both createControls and
    // createEditControls must have run before this. An id with no control is passed over silently,
    // so a wrong number shows only as a missing tooltip.
    auto tip = [this](int id, const QString& text) {
        if (auto* w = findChild<QWidget*>(DialogUnits::controlName(id))) {
            w->setToolTip(text);
        }
    };
    // Begins with a space because it follows the sentence about the range.
    const QString unknown = QStringLiteral(" \"???\": the editor does not know the value.");
    for (const SliderRow& row : kSliderRows) {
        const QString text = plainTip(row.param, QStringLiteral("0 to 127.") + unknown);
        // The label, text box and slider share one text, so it appears wherever on the row the
        // pointer rests.
        for (int id : {row.labelId, row.editId, row.sliderId}) {
            tip(id, text);
        }
    }
    // The number of the controller comes from the table, but the values 64 and 0 are written in
    // the text and have to be kept in step with what the boxes send.
    for (const CheckRow& row : kCheckRows) {
        tip(row.id, purposeOf(row.param) + QLatin1Char('\n') +
                        controllerText(row.param, QStringLiteral("Sends controller %1 with 64 "
                                                                 "when on, 0 when off.")
                                                      .arg(paramInfo(row.param).controller)));
    }

    // One oscillator mode is set by a sequence of controllers, not by a single one. The sequences
    // of all four modes are gathered here and each controller is kept once: if one mode used 20
    // and 14 and another 14 and 15, the list would be 20, 14, 15.
    std::vector<int> oscillatorControllers;
    for (int mode = 0; mode < 4; ++mode) {
        for (const ControlChange& change : oscillatorModeSequence(mode)) {
            if (std::find(oscillatorControllers.begin(), oscillatorControllers.end(),
                          change.controller) == oscillatorControllers.end()) {
                oscillatorControllers.push_back(change.controller);
            }
        }
    }
    // Sorted for reading only; the order in which a mode sends its controllers is not shown. The
    // text says "a few of" because the list covers all the modes together.
    std::sort(oscillatorControllers.begin(), oscillatorControllers.end());
    const QString oscillator =
        purposeOf(Param::OscillatorMode) + QLatin1Char('\n') +
        controllerText(Param::OscillatorMode,
                       QStringLiteral("Sends a few of controllers %1.").arg(numbers(oscillatorControllers)));
    // The labels have no named constants, so this and the other plain numbers below must match the
    // ids given to label() in createControls.
    tip(1083, oscillator);
    tip(kIdOscillatorMode, oscillator);

    // The values are listed by index and left unsorted, so that they stand in the order of the
    // box's items: the first belongs to Waveform 1.
    std::vector<int> waves;
    for (int w = 0; w < 4; ++w) {
        waves.push_back(waveformToController(w));
    }
    // One press sends one value, so the "and" that numbers() puts before the last becomes "or".
    // The replacement works on the returned text, which holds nothing but numbers, commas and that
    // one word.
    const QString waveform =
        purposeOf(Param::Waveform) + QStringLiteral(" Four waveforms.\n") +
        controllerText(Param::Waveform, QStringLiteral("Sends controller %1 with %2.")
                                            .arg(paramInfo(Param::Waveform).controller)
                                            .arg(numbers(waves).replace(QStringLiteral(" and "),
                                                                        QStringLiteral(" or "))));
    tip(1084, waveform);
    tip(kIdWaveform, waveform);

    // The same for the three filter types, index 0 to 2 being the items of the box from the top.
    std::vector<int> filters;
    for (int f = 0; f < 3; ++f) {
        filters.push_back(filterTypeToController(f));
    }
    const QString filter =
        purposeOf(Param::DigitalFilterType) + QStringLiteral(" Low, band or high pass.\n") +
        controllerText(Param::DigitalFilterType,
                       QStringLiteral("Sends controller %1 with %2.")
                           .arg(paramInfo(Param::DigitalFilterType).controller)
                           .arg(numbers(filters).replace(QStringLiteral(" and "), QStringLiteral(" or "))));
    tip(1096, filter);
    tip(kIdDigitalFilterType, filter);

    // Note priority and aftertouch are flags in the value of one controller, so both tooltips name
    // the same number and each shows its own flag. The flag is printed in hexadecimal with at
    // least two digits: 4 would read 0x04. These texts do not go through controllerText, so they
    // list no controllers taken on input.
    const int noteFlags = paramInfo(Param::NoteFlags).controller;
    const QString priority =
        purposeOf(Param::NoteFlags) + QLatin1Char('\n') +
        QStringLiteral("Sends controller %1 with the note flags (Lowest sets 0x%2).")
            .arg(noteFlags)
            .arg(kNoteFlagLowestPriority, 2, 16, QLatin1Char('0'));
    tip(1085, priority);
    tip(kIdNotePriority, priority);
    // The purpose is written here, as aftertouch has no Param of its own to ask purposeOf for.
    tip(kIdAftertouch, QStringLiteral("Pressure on held keys modulates the sound.\n"
                                      "Sends controller %1 with the note flags (aftertouch 0x%2).")
                           .arg(noteFlags)
                           .arg(kNoteFlagAftertouch, 2, 16, QLatin1Char('0')));

    const QString controller3 =
        purposeOf(Param::Controller3Mode) + QStringLiteral(" Four modes.\n") +
        QStringLiteral("Sends controller %1 with 0 to 3.").arg(paramInfo(Param::Controller3Mode).controller);
    tip(1101, controller3);
    tip(kIdController3Mode, controller3);

    // The seven boxes share this one controller. Each stands for a bit and the value sent holds
    // them all: boxes with the bits 0x01 and 0x04 ticked would together send 0x05.
    const int modWheel = paramInfo(Param::ModWheelMode).controller;
    tip(kIdModWheelGroup, purposeOf(Param::ModWheelMode) + QLatin1Char('\n') +
                              controllerText(Param::ModWheelMode,
                                             QStringLiteral("Sends controller %1 with one bit "
                                                            "for each box.")
                                                 .arg(modWheel)));
    // Uses the same index as createControls does for the id and the text, so the name and bit
    // shown belong to the box the pointer is on. Reordering kModWheelRows moves boxes and tooltips
    // together.
    for (int i = 0; i < kModWheelBoxCount; ++i) {
        tip(kIdModWheelFirst + i,
            QStringLiteral("The modulation wheel moves %1.\nSends controller %2 with the bits of "
                           "all seven boxes (this one 0x%3).")
                .arg(QString::fromLatin1(kModWheelRows[static_cast<size_t>(i)].text))
                .arg(modWheel)
                .arg(kModWheelRows[static_cast<size_t>(i)].bit, 2, 16, QLatin1Char('0')));
    }

    // From here on the texts are fixed. The numbers of programs in them do not follow
    // kProgramCount and have to be changed by hand if that changes.
    const QString program = QStringLiteral(
        "Program 1 to 64: 1 to 32 are the factory programs, 33 to 64 your own. Type a number "
        "and leave the box, or step with the arrows, Up and Down. Sends a program change.");
    tip(1082, program);
    tip(kIdProgram, program);
    tip(kIdUpDown, program);
    tip(kIdStore, QStringLiteral("Store the sound as it is now into this user program (33 to 64) "
                                 "of the instrument."));
    // The promise about Ctrl+Z depends on the history keeping the edited state when the program is
    // loaded again.
    tip(kIdRestore, QStringLiteral("Reset the instrument and select this program again: the sound "
                                   "as stored. Ctrl+Z brings the edits back."));
    tip(kIdSave, QStringLiteral("Save the sound to a preset file (.kv5)."));
    tip(kIdLoad, QStringLiteral("Load a preset file (.kv5) and send its parameters."));
    tip(kIdCopy, QStringLiteral("Copy the sound, to paste it later; its text goes to the "
                                "clipboard too."));
    tip(kIdPaste, QStringLiteral("Send the copied sound to the instrument."));
    tip(kIdFactoryDefault, QStringLiteral("Give a user program the factory sound at its place; on a "
                                          "factory program, the same as Restore."));
    tip(kIdRandom, QStringLiteral("Make a random sound and send it."));
    tip(kIdMidiClock, QStringLiteral("Send MIDI timing clock from the editor at the tempo beside. "
                                     "Off: follow a clock arriving at a MIDI input."));
    // The slider takes its range from kMinTempo and kMaxTempo of MidiClockGenerator, while 30 and
    // 300 are plain text here; a change there needs one here.
    const QString tempo = QStringLiteral("Tempo of the editor's MIDI clock, 30 to 300 beats a minute.");
    tip(kIdTempo, tempo);
    tip(kIdTempoSlider, tempo);
    tip(kIdCurrentClock, QStringLiteral("Where the instrument's MIDI clock comes from."));
    // The keys named in these three texts are those of undoKeys, redoKeys and compareKeys, but are
    // not read from them, so a changed key must be changed here as well.
    tip(kIdUndo, QStringLiteral("Take back the last change of the sound and send what it changed "
                                "(Ctrl+Z)."));
    tip(kIdRedo, QStringLiteral("Make the change taken back again (Ctrl+Shift+Z or Ctrl+Y)."));
    // The last sentence describes beginEdit, which leaves the comparison before the first change
    // is made. Only differences are sent unless a parameter is unknown in the stored state; then
    // restoreProgram loads the whole program again.
    tip(kIdCompare, QStringLiteral("Hear the program as stored or loaded against your edits: each "
                                   "press sends the difference (C, or Alt+C while the computer "
                                   "keyboard plays). Any edit goes back to your "
                                   "edits."));
}
