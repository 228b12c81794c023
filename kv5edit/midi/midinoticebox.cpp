/*
 * Shows the failure in a modal box, blocking until it is dismissed.
 */
#include "midi/midinoticebox.h"

#include <QMessageBox>

void MidiNoticeBox::showOpenDeviceError()
{
    QMessageBox::warning(mParent, QStringLiteral("KV5-Editor"),
                         QStringLiteral("Error opening device"));
}
