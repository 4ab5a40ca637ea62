// What the window does with inputs a receiver, a disk or a user can throw at
// it: the status line says what happened, and a load that fails or finds no
// frame leaves the store and every shown value as they were.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "converter.h"
#include "uisupport.h"

using namespace quorvat;

namespace {

QByteArray frames(int n) {
    QByteArray bytes;
    for (int k = 1; k <= n; ++k)
        bytes += QByteArray::fromStdString(uitest::numberedFrame(k)) + "\r\n";
    return bytes;
}

// Prefixes the bytes FF FE, the UTF-16 little-endian byte order mark, and follows each input byte
// with a zero byte, so each ASCII character takes two bytes. Bytes above 0x7F are not converted,
// so the input must be plain ASCII. The "utf16" case expects no frame and a status that names
// UTF-16.
QByteArray utf16(const QByteArray& ascii) {
    QByteArray out("\xFF\xFE", 2);
    for (char c : ascii) out.append(c).append('\0');
    return out;
}

// One file handed to the load. When content is null, folder decides whether a directory is made at
// the path or nothing is written at all.
struct WindowCase {
    const char* name;
    std::function<QByteArray()> content;  // null: the path is a folder, or it vanished
    bool folder;
    int frames;              // frames the load decodes; 0 keeps everything shown
    const char* statusPart;  // in Text4 after the load
};

// The statuses show that a load keeps at most 1000 frames and counts the rest as passed over: 1001
// frames gives "1 more" and 5000 gives "4000 more". A 50 MiB frame line without an end still
// decodes as one frame, cut at 4096 characters.
const WindowCase Cases[] = {
    {"empty", [] { return QByteArray(); }, false, 0, "no frame lines found"},
    {"noise_only", [] { return QByteArray("rssi -112 dBm\r\nLOS\r\n"); }, false, 0,
     "no frame lines found"},
    {"binary_with_nul",
     [] {
         // The buffer is 8192 zero bytes, and every fifth byte i is set to the low byte of i * 31,
         // so zeros stay between the set bytes.
         QByteArray b(8192, '\0');
         for (int i = 0; i < b.size(); i += 5) b[i] = static_cast<char>(i * 31);
         return b;
     },
     false, 0, "no frame lines found"},
    {"line_of_50_mib_without_end", [] { return QByteArray(50 << 20, 'x'); }, false, 0,
     "no frame lines found"},
    {"frame_line_of_50_mib_without_end",
     [] { return QByteArray::fromStdString(uitest::WorkedFrame) + QByteArray(50 << 20, '0'); },
     false, 1, "1 overlong frame line cut at 4096 characters"},
    {"cr_only_line_ends", [] { return frames(6).replace("\r\n", "\r"); }, false, 6,
     "6 frames decoded"},
    {"utf16", [] { return utf16(frames(4)); }, false, 0, "UTF-16"},
    {"marker_at_the_very_end", [] { return QByteArray("noise\r\nAOS quorvat.org "); }, false, 1,
     "1 frame decoded, 1 frame line with missing or bad digits"},
    {"frames_1001", [] { return frames(1001); }, false, 1000,
     "1000 frames decoded, 1 more passed over"},
    {"frames_5000", [] { return frames(5000); }, false, 1000,
     "1000 frames decoded, 4000 more passed over"},
    {"folder", nullptr, true, 0, "it is a folder, not a file"},
    {"vanished", nullptr, false, 0, "the file does not exist"},
};

// The checks below assume the loaded window starts with 250 samples of channel 26.
class WindowBadInputs : public uitest::LoadedWindow,
                        public ::testing::WithParamInterface<WindowCase> {};

}  // namespace

TEST_P(WindowBadInputs, StatusSaysWhatHappenedAndNothingIsLost) {
    const WindowCase& c = GetParam();
    // Position 7 is set first so that a kept or a moved position can be told apart afterwards. The
    // snapshots taken next are what a failed load must leave untouched.
    window->HScroll1->setValue(7);
    const QStringList shownBefore = uitest::shownTexts(*window);
    const std::string lineBefore(telemetry().line(26, 7));

    // The file is named after the case, inside the fixture's temporary folder. For "vanished"
    // nothing is created, so the path does not exist.
    const QString badPath = dir.filePath(QString::fromLatin1(c.name));
    if (c.folder) {
        ASSERT_TRUE(QDir().mkpath(badPath));
    } else if (c.content) {
        QFile file(badPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content());
    }
    // "vanished": the dialog returned a name whose file is gone by the time it is opened.
    window->openFileNameProvider = [&] { return badPath; };
    // The menu action takes its file name from openFileNameProvider, so no dialog opens.
    window->MenuTextFileOpen->trigger();

    EXPECT_TRUE(window->Text4->text().contains(QString::fromLatin1(c.statusPart)))
        << window->Text4->text().toStdString();
    // The input name is taken even when the load fails or finds no frame.
    EXPECT_EQ(window->state().InputFileName, badPath);
    if (c.frames == 0) {
        EXPECT_EQ(uitest::shownTexts(*window), shownBefore);
        EXPECT_EQ(telemetry().count(26), 250);
        EXPECT_EQ(telemetry().line(26, 7), lineBefore);
    } else {
        EXPECT_EQ(telemetry().FrameCount, c.frames);
        EXPECT_EQ(telemetry().count(26), c.frames);
        // The position stays, or moves to the newest frame of a shorter load.
        const int position = std::min(7, c.frames);
        EXPECT_EQ(window->Text2->text(), QStringLiteral("#%1 / %2").arg(position).arg(c.frames));
        // The raw line box holds the cut frame line, which is never longer than the 4096-character
        // limit.
        EXPECT_LE(window->Text3[1]->text().size(), 4096);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WindowBadInputs, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowReadError : public uitest::LoadedWindow {};

TEST_F(WindowReadError, FileThatOpensButCannotBeReadKeepsEverythingShown) {
    window->HScroll1->setValue(3);
    const QStringList shownBefore = uitest::shownTexts(*window);
    // Reading this process's memory from offset 0 fails with an I/O error.
    window->openFileNameProvider = [] { return QStringLiteral("/proc/self/mem"); };
    window->MenuTextFileOpen->trigger();
    // If the open itself fails, the read-error path cannot be reached, so the test is skipped
    // instead of failed.
    if (window->Text4->text().startsWith(QStringLiteral("Could not open")))
        GTEST_SKIP() << "this system does not open /proc/self/mem";
    EXPECT_TRUE(window->Text4->text().startsWith(QStringLiteral("Could not read")))
        << window->Text4->text().toStdString();
    EXPECT_EQ(uitest::shownTexts(*window), shownBefore);
    EXPECT_EQ(telemetry().count(26), 250);
}

TEST(WindowBadInputs, ConfigurationOfBinaryGarbageChangesNothing) {
    QTemporaryDir dir;
    QByteArray garbage(4096, '\0');
    // The fixed seed gives the same garbage on every run.
    QRandomGenerator rng(7);
    for (char& b : garbage) b = static_cast<char>(rng.bounded(256));
    garbage.replace('=', 'x');  // no line can set anything
    QFile conf(dir.filePath(QStringLiteral("conf.ini")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(garbage);
    conf.close();

    // The window reads conf.ini from this folder. The checks are the values a configuration that
    // sets nothing leaves: Command1 shown, and ImagePath equal to the folder plus a trailing
    // separator.
    Form1 window(dir.path());
    EXPECT_FALSE(window.Command1->isHidden());
    EXPECT_EQ(window.state().ImagePath, QDir::toNativeSeparators(dir.path()) + QDir::separator());
}

// Every 50th line is frame i / 50, which makes 2000 frames. 1000 are decoded and 1000 are passed
// over, and the shown position is the first kept frame.
TEST(WindowBadInputs, PasteOfOneHundredThousandLines) {
    QString text;
    for (int i = 1; i <= 100000; ++i)
        text += (i % 50 == 0) ? QString::fromStdString(uitest::numberedFrame(i / 50)) + '\n'
                              : QStringLiteral("rssi -110 dBm, doppler +4312 Hz\n");
    Form1 window;
    window.Text5->setPlainText(text);
    EXPECT_EQ(window.state().telemetry.FrameCount, 1000);
    EXPECT_EQ(window.Text4->text(),
              QStringLiteral("pasted text: 1000 frames decoded, 1000 more passed over (limit of "
                             "1000 frames)"));
    EXPECT_EQ(window.Text2->text(), QStringLiteral("#1 / 1000"));
}

namespace {

// Places an executable script named "nconvert" in `folder`.
void fakeConverter(const QString& folder, const QByteArray& body) {
    // The "#!/bin/sh" line makes the shell run the body, and the owner's execute bit lets the file
    // be started as a program.
    QFile file(QDir(folder).filePath(QStringLiteral("nconvert")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

struct ConverterCase {
    const char* name;
    QByteArray script;
    const char* statusPart;
    bool hangs;  // runs until the launcher gives up on it
};

class BadConverter : public ::testing::TestWithParam<ConverterCase> {};

}  // namespace

TEST_P(BadConverter, IsReportedAndTheWindowStaysResponsive) {
    QTemporaryDir dir;
    const QString tools = dir.filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    fakeConverter(tools, GetParam().script);
    Form1 window(dir.path());
    // The launcher searches only the tools folder, which holds just the fake converter.
    auto* launcher = new quorvat::ConverterLauncher({tools}, false);
    // The 1.5 s timeout makes the "never_ends" case fail well inside the 10 s wait below.
    launcher->setTimeout(std::chrono::milliseconds(1500));
    window.setConverterLauncher(launcher);
    QStringList messages;
    // Any information box would end up in messages instead of blocking the test, and none is
    // expected.
    window.showInformation = [&](const QString&, const QString& text) { messages << text; };
    window.Text5->setPlainText(QString::fromStdString(uitest::WorkedFrame));

    QSignalSpy failed(launcher, &quorvat::ConverterLauncher::failed);
    QElapsedTimer clock;
    clock.start();
    window.Command1->click();
    EXPECT_LT(clock.elapsed(), 1000);  // the click does not wait for the converter
    // The bitmap is written and reported before the PNG conversion runs in the background.
    EXPECT_TRUE(window.Text4->text().endsWith(QStringLiteral(".bmp saved")));

    // While the converter hangs or dies, the window keeps answering events.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // If the event loop stays free, the 20 ms ticker fires about 75 times during a 1.5 s hang, so
    // "more than 10" shows the window was not blocked.
    ticker.start(20);
    window.Text5->setPlainText(
        QString::fromStdString(uitest::WorkedFrame + "\n" + uitest::WorkedFrame));
    // A paste made while the converter runs is decoded at once.
    EXPECT_EQ(window.state().telemetry.FrameCount, 2);
    // The wait runs the event loop, which is what lets the ticker and the launcher's timeout fire.
    ASSERT_TRUE(failed.wait(10000));
    if (GetParam().hangs) {
        EXPECT_GT(ticks, 10);
    }
    EXPECT_TRUE(window.Text4->text().contains(QString::fromLatin1(GetParam().statusPart)))
        << window.Text4->text().toStdString();
    EXPECT_TRUE(messages.isEmpty());
}

// "crashes" sends SIGSEGV to the shell's own process ($$). "never_ends" uses exec so that sleep
// replaces the shell, and only the launcher's timeout ends it.
INSTANTIATE_TEST_SUITE_P(Converters, BadConverter,
                         ::testing::Values(ConverterCase{"crashes", "kill -SEGV $$\n",
                                                         "PNG conversion failed", false},
                                           ConverterCase{"never_ends", "exec sleep 600\n",
                                                         "PNG conversion failed", true}),
                         [](const auto& info) { return std::string(info.param.name); });
