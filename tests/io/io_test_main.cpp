// The io tests need an application object for QProcess signals and file tests.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "privatehome.h"

int main(int argc, char** argv) {
    const PrivateHome home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
