#include "ui/kv5editdlg.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CKV5EditDlg dlg;
    return dlg.exec() == QDialog::Accepted ? 0 : 0;
}
