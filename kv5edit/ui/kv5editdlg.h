#pragma once
#include <QDialog>

class SettingsStore;

// The main window of the editor. Its size is fixed, as its layout is.
class CKV5EditDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CKV5EditDlg(SettingsStore& settings, QWidget* parent = nullptr);
    // Shows page n (clamped to the pages there are).
    void switchPage(int n);

private:
    SettingsStore& mSettings;
};
