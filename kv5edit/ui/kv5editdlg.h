#pragma once
#include <QDialog>

// The main window of the editor.
class CKV5EditDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CKV5EditDlg(QWidget* parent = nullptr);
};
