// Runs the window tests inside one QApplication on the offscreen platform, in
// a home folder of their own.
#include <gtest/gtest.h>

#include <QApplication>

#include "../io/privatehome.h"

int main(int argc, char** argv) {
    const PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
