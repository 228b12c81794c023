#include <QApplication>

int runControlsTest(int argc, char** argv);
int runKeyboardTest(int argc, char** argv);

// One executable for the coloured controls and the keyboard; each part runs as its own
// Qt Test class.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    int failures = runControlsTest(argc, argv);
    failures += runKeyboardTest(argc, argv);
    return failures;
}
