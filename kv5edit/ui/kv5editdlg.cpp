#include "ui/kv5editdlg.h"

CKV5EditDlg::CKV5EditDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Ornvek KV5 Editor 1.6.3"));
}
