#pragma once
// The application object: starts the base library, names the settings store, runs the main
// window until it is closed, ends the base library. There is no document and no main frame.
#include "app/appoptions.h"

class QApplication;

class CKV5EditApp
{
public:
    static constexpr const char* kVersion = "1.6.3";

    CKV5EditApp(QApplication& application, AppOptions options);
    // Runs the whole start-up and shut-down; returns the process exit code.
    int run();

private:
    int runScreenshot(class CKV5EditDlg& dialog);
    QApplication& mApplication;
    AppOptions mOptions;
};
