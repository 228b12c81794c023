#pragma once
#include <QDialog>

// The about box: the program's icon, its name and an OK button.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program's icon, drawn rather than loaded: a small keyboard on the window's beige.
class QIcon;
QIcon kv5EditIcon();
