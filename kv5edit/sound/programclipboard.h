#pragma once
// The sound page's clipboard for Copy and Paste: a whole program with the known state of
// every parameter, which its text on the system clipboard (for other programs) cannot keep.
// Paste is enabled exactly while the clipboard knows a parameter.
#include "sound/kv5data.h"

class QPushButton;

class ProgramClipboard
{
public:
    ProgramClipboard();

    // The Paste button, which the page lays out with the rest of its template.
    void attach(QPushButton* paste);

    // Empty again; Paste keeps its state.
    void clear();
    // Takes program in and puts its text on the system clipboard; with nothing known the
    // clipboard holds nothing to paste and the system clipboard stays as it is.
    void copy(const KV5Data& program);
    [[nodiscard]] const KV5Data& contents() const { return mContents; }
    // Puts what the clipboard held before back, after a command borrowed it.
    void restore(const KV5Data& kept);

private:
    KV5Data mContents;
    QPushButton* mPaste = nullptr;
};
