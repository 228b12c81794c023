// The setup page's tooltips: what each control does and its range. A label says what its field
// says, so that hovering either tells.
#include "firmware/tabsettings.h"

#include "widgets/dialogunits.h"

#include <QWidget>

#include <initializer_list>
#include <utility>

// Puts the help text on the page's controls in two steps: the texts are built first, then a table
// pairs control ids with them and one loop hands them out. Widgets are found by object name and
// not through the page's member pointers, so labels that have no member get a text too. The
// controls must already exist and carry their names when this runs, since an id without a widget
// is passed over. Running it again just sets the same texts once more.
void TabSettings::setToolTips()
{
    // The %1 stays in this text as a place marker. arg() returns a filled copy and leaves the text
    // itself unchanged, so it can serve input 1 and input 2 below.
    const QString input = QStringLiteral(
        "MIDI input %1: a keyboard or controller that plays the instrument through the editor. "
        "Its channel beside: omni takes every channel, detect takes the first one heard.");
    const QString inputChannel = QStringLiteral(
        "The channel input %1 listens on: omni for all 16, 1 to 16, or detect (the first channel "
        "heard).");
    // The two outputs differ in more than their number, so each has a whole text of its own
    // instead of a shared one with %1.
    const QString output1 = QStringLiteral(
        "MIDI output 1: the instrument; firmware updates go here. The editor remembers it by name.");
    const QString output2 = QStringLiteral(
        "MIDI output 2: gets everything output 1 gets. The editor remembers it by name.");
    const QString outputChannel = QStringLiteral("The channel output %1 sends on, 1 to 16.");
    // The ranges in these texts are plain words that nothing here ties to the controls, so a range
    // changed elsewhere must be changed here as well.
    const QString channel = QStringLiteral(
        "The channel the instrument listens on, stored in the firmware: 1 to 16, or omni for all.");
    const QString program =
        QStringLiteral("The program the instrument starts with, 1 to 64, stored in the firmware.");
    const QString low = QStringLiteral("The lowest note the instrument plays, 0 to 127.");
    const QString high = QStringLiteral("The highest note the instrument plays, 0 to 127.");
    const QString polyphony =
        QStringLiteral("Voices: off, or 2 to 16 instruments chained; beside it, which one this is.");
    const QString modulation = QStringLiteral(
        "The modulation wheel's value when the instrument starts, 0 to 127.");
    const QString tempo =
        QStringLiteral("The tempo the instrument starts with, for the firmware versions that have one.");
    const QString firmware = QStringLiteral(
        "The firmware for the instrument; choosing one shows the settings stored in it and its "
        "controller map.");
    const QString speed = QStringLiteral(
        "How fast the firmware goes out: fast, normal (pauses after each piece) or safe (longer "
        "pauses, for interfaces that drop bytes).");
    // The bare numbers are ids without a name in ControlId. Each stands just before the field
    // whose text it shares: 1083 and kIdInput2Channel both get inputChannel.arg(2), which begins
    // "The channel input 2 listens on". A new text for such a field belongs in both rows.
    const std::pair<int, QString> tips[] = {
        {1078, input.arg(1)},
        {kIdInput1Device, input.arg(1)},
        {1079, inputChannel.arg(1)},
        {kIdInput1Channel, inputChannel.arg(1)},
        {1104, input.arg(2)},
        {kIdInput2Device, input.arg(2)},
        {1083, inputChannel.arg(2)},
        {kIdInput2Channel, inputChannel.arg(2)},
        {1080, output1},
        {kIdOutput1Device, output1},
        {1081, outputChannel.arg(1)},
        {kIdOutput1Channel, outputChannel.arg(1)},
        {1088, output2},
        {kIdOutput2Device, output2},
        {1089, outputChannel.arg(2)},
        {kIdOutput2Channel, outputChannel.arg(2)},
        {kIdSendReset, QStringLiteral("Send a MIDI reset (0xFF) to both outputs.")},
        {kIdAllNotesOff, QStringLiteral("Silence the instrument.")},
        {kIdBypass, QStringLiteral("Pass incoming controllers straight to the outputs instead of "
                                   "showing them on the KV5 page.")},
        {1082, firmware},
        {kIdFirmware, firmware},
        {kIdUpdate, QStringLiteral("Send the chosen firmware, with the settings below and the "
                                   "controller map, to the instrument on MIDI output 1.")},
        {kIdNoReset, QStringLiteral("Do not reset the instrument before the update.")},
        {1090, speed},
        {kIdSpeed, speed},
        {1084, channel},
        {kIdMidiChannel, channel},
        {1085, program},
        {kIdStartupProgram, program},
        {1086, low},
        {kIdNoteLimitLow, low},
        {1087, high},
        {kIdNoteLimitHigh, high},
        {1093, polyphony},
        {kIdVoiceCount, polyphony},
        {kIdVoiceIndex, polyphony},
        {1091, modulation},
        {kIdModulationStart, modulation},
        {1092, tempo},
        {kIdDefaultTempo, tempo},
        {kIdUploadProgress, QStringLiteral("How far the update is, and about how long it still "
                                           "takes.")},
        {kIdFlashFile, QStringLiteral("Choose a firmware image (6144 bytes) or stream (.syx) to "
                                      "flash, as when it is dropped on the page.")},
    };
    for (const auto& [id, text] : tips) {
        // findChild searches the whole tree below the page, so nested controls are found too. It
        // gives null for an unknown name, so a mistyped id shows only as a missing tip.
        if (auto* w = findChild<QWidget*>(DialogUnits::controlName(id))) {
            w->setToolTip(text);
        }
    }
}
