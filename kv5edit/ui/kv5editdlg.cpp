#include "ui/kv5editdlg.h"

#include "settings/settingsstore.h"

CKV5EditDlg::CKV5EditDlg(SettingsStore& settings, QWidget* parent)
    : QDialog(parent), mSettings(settings)
{
    setWindowTitle(QStringLiteral("Ornvek KV5 Editor 1.6.3"));
    setFixedSize(640, 480);
}

void CKV5EditDlg::switchPage(int /*n*/) {}
