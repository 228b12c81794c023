#include <QApplication>

int runControlsTest(int argc, char** argv);

// The coloured controls the pages are built from, as their own Qt Test class.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    return runControlsTest(argc, argv);
}
