/*
 * Keeps the copied program and puts its text on the system clipboard. attach() has to come before
 * copy() and restore(), which switch the Paste button.
 */
#include "sound/programclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include <string>

ProgramClipboard::ProgramClipboard()
{
    mContents.initialize(nullptr);
}

void ProgramClipboard::attach(QPushButton* paste)
{
    mPaste = paste;
}

void ProgramClipboard::clear()
{
    mContents.initialize(nullptr);
}

void ProgramClipboard::copy(const KV5Data& program)
{
    // Taken in before the check, so copying a program with nothing known also discards the earlier
    // contents.
    mContents = program;
    if (!mContents.isAnyKnown()) {
        mPaste->setEnabled(false);
        return;
    }
    mPaste->setEnabled(true);
    const std::string text = mContents.toText();
    QClipboard* system = QGuiApplication::clipboard();
    if (system != nullptr && !text.empty()) {
        system->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
}

void ProgramClipboard::restore(const KV5Data& kept)
{
    mContents = kept;
    mPaste->setEnabled(mContents.isAnyKnown());
}
