#include <QApplication>

int runKeyboardTest(int argc, char** argv);

// The on-screen keyboard and the computer keyboard, as their own Qt Test class.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    return runKeyboardTest(argc, argv);
}
