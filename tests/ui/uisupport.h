// Beacon text for the window tests: frame lines built from bytes, and a loaded
// window over a file of numbered frames.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "../core/frames.h"
#include "decoder.h"
#include "form1.h"

namespace uitest {

using testframes::frameLine;

// Sends a drag entering `target` and dropping there; returns whether the drop was taken.
inline bool dropFile(QWidget* target, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Frame k (from 1) of a numbered run: bus time 60*k, page byte 4 + (k-1) mod 4
// (pages 0,1,2,3 in turn), byte 8 = 31, channel 24 = k, group 0 raw = 100 + k.
inline std::string numberedFrame(int k) {
    std::array<std::uint8_t, 26> b{};
    const std::uint32_t busTime = 60u * static_cast<std::uint32_t>(k);
    b[1] = busTime & 0xFF;
    b[2] = (busTime >> 8) & 0xFF;
    b[3] = (busTime >> 16) & 0xFF;
    const int group0 = 100 + k;
    b[4] = group0 & 0xFF;
    b[5] = (group0 >> 8) & 0xFF;
    b[8] = 31;
    b[15] = k & 0xFF;
    b[16] = (k >> 8) & 0xFF;
    b[19] = static_cast<std::uint8_t>(4 + (k - 1) % 4);
    return frameLine(b);
}

inline QStringList numberedFrames(int n) {
    QStringList lines;
    for (int k = 1; k <= n; ++k) lines << QString::fromStdString(numberedFrame(k));
    return lines;
}

using testframes::WorkedFrame;

inline void writeFile(const QString& path, const QStringList& lines) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

inline QStringList valueTexts(const quorvat::Form1& window) {
    QStringList texts;
    for (const QLineEdit* box : window.Text1) texts << box->text();
    return texts;
}

// Everything the frame browser shows, for "nothing changed" checks.
inline QStringList shownTexts(const quorvat::Form1& window) {
    QStringList texts = valueTexts(window);
    texts << window.Text2->text() << window.Text3[0]->text() << window.Text3[1]->text();
    return texts;
}

// A window that opened a file of 250 numbered frames through the File menu.
// Its user folders are the test's own: what one test leaves in the settings
// (the browse view, recent files) never reaches another.
class LoadedWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("pass250.log"));
        lines = numberedFrames(250);
        writeFile(path, lines);
        window = std::make_unique<quorvat::Form1>(
            QCoreApplication::applicationDirPath(),
            quorvat::UserFolders{dir.filePath(QStringLiteral("config")),
                                 dir.filePath(QStringLiteral("docs"))});
        window->openFileNameProvider = [this] { return nextFileName; };
        nextFileName = path;
        window->MenuTextFileOpen->trigger();
        ASSERT_EQ(window->state().telemetry.FrameCount, 250);
    }

    const quorvat::TelemetryState& telemetry() const { return window->state().telemetry; }

    QTemporaryDir dir;
    QString path;
    QStringList lines;
    QString nextFileName;
    std::unique_ptr<quorvat::Form1> window;
};

}  // namespace uitest
