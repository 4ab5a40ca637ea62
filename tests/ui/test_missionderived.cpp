// The mission view's derived channels over an archive: their lines hold the
// values `quorvat-archive export --derived` writes for the same frames, are
// computed while the view stays responsive, name their channel and unit, and
// go into the view's CSV; a window without definitions shows no "Derived"
// group, and a change of definitions (in derived.ini while the window runs
// too) shows at once.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTreeWidget>
#include <cmath>
#include <optional>

#include "definitions.h"
#include "missionderived.h"
#include "missionview.h"
#include "uisupport.h"

using namespace quorvat;

namespace {

// Battery Voltage is carried on page 0 and COMM Current on page 2, the four
// solar panels on pages 0 to 3: both combine readings across a page cycle.
constexpr char TwoChannels[] =
    "Battery Power [W] = health_2_battery_voltage * health_1_comm_current / 1000\n"
    "Solar Current Total [mA] = solar_current_solar_panel_1 + solar_current_solar_panel_2 + "
    "solar_current_solar_panel_3 + solar_current_solar_panel_4 ; max age 30\n";

// One derived column of an export: each row's time (satellite time in UTC
// ms unless asked otherwise) and value, none where the cell is empty.
struct Column {
    std::vector<std::int64_t> satelliteMs;
    std::vector<std::optional<double>> values;
};

// `time` names the column whose times are taken: a UTC one as ms, else as
// a number.
Column column(const QByteArray& csv, const QString& header,
              const QString& time = QStringLiteral("satellite_time")) {
    Column out;
    const QList<QByteArray> rows = csv.split('\n');
    if (rows.isEmpty()) return out;
    const QStringList names = QString::fromUtf8(rows[0]).trimmed().split(QLatin1Char(','));
    const qsizetype at = names.indexOf(header);
    const qsizetype sat = names.indexOf(time);
    if (at < 0 || sat < 0) return out;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList cells = QString::fromUtf8(rows[r]).trimmed().split(QLatin1Char(','));
        if (cells.size() != names.size()) continue;
        if (cells[sat].contains(QLatin1Char('T')))
            out.satelliteMs.push_back(
                QDateTime::fromString(cells[sat], Qt::ISODateWithMs).toMSecsSinceEpoch());
        else
            out.satelliteMs.push_back(cells[sat].toLongLong());
        if (cells[at].isEmpty())
            out.values.emplace_back();
        else
            out.values.emplace_back(cells[at].toDouble());
    }
    return out;
}

class MissionDerived : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void write(const char* name, const QByteArray& text) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Runs quorvat-archive on the test's archive; its standard output.
    QByteArray archiveProgram(const QStringList& arguments) {
        QProcess program;
        program.start(QStringLiteral(QUORVAT_ARCHIVE_EXE),
                      QStringList{QStringLiteral("--archive"), path("mission.sqlite")} + arguments);
        EXPECT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        return program.readAllStandardOutput();
    }
    // Frames k = first..last heard by KV-1, a second apart from `start`
    // seconds after 10:00 UTC, bus time `bus` + k.
    static QByteArray frames(int first, int last, int start, int bus) {
        QByteArray text;
        for (int k = first; k <= last; ++k) {
            const QDateTime t =
                QDateTime(QDate(2017, 11, 24), QTime(10, 0), QTimeZone::utc()).addSecs(start + k);
            text += t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8() + " KV-1 " +
                    QByteArray::fromStdString(testframes::frameLine(4 + k % 4, bus + k, k)) + "\n";
        }
        return text;
    }
    // An archive of two clock runs: a pass, a later one after a pause
    // longer than any max age, and an hour later a pass whose bus times go
    // on from the last ones: a clock run of its own, to which no reading of
    // the first carries over.
    void importPasses() {
        write("passes.log",
              frames(1, 40, 0, 5000) + frames(100, 140, 0, 5000) + frames(1, 30, 3600, 5140));
        archiveProgram({QStringLiteral("import"), path("passes.log")});
    }
    MissionView* openView() {
        window = std::make_unique<Form1>(
            dir.path(),
            quorvat::UserFolders{dir.path(), dir.filePath(QStringLiteral("documents"))});
        window->setMissionArchive(path("mission.sqlite"));
        return window->openMissionView();
    }
    QTreeWidgetItem* derivedGroup(MissionView* view) const {
        for (int i = 0; i < view->channelList->topLevelItemCount(); ++i)
            if (view->channelList->topLevelItem(i)->text(0) == QStringLiteral("Derived"))
                return view->channelList->topLevelItem(i);
        return nullptr;
    }
    const MissionChart::Line* line(MissionView* view, int channel) const {
        for (const MissionChart::Line& line : view->chart->lines())
            if (line.channel == channel) return &line;
        return nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<Form1> window;
};

TEST_F(MissionDerived, LinesHoldTheArchiveExportsDerivedValues) {
    write("derived.ini", TwoChannels);
    importPasses();
    const QByteArray exported = archiveProgram(
        {QStringLiteral("export"), QStringLiteral("--derived"), path("derived.ini")});

    MissionView* view = openView();
    ASSERT_NE(view, nullptr);
    QTreeWidgetItem* group = derivedGroup(view);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(0)->text(0), QStringLiteral("Battery Power [W]"));
    EXPECT_EQ(group->child(1)->data(0, Qt::AccessibleTextRole).toString(),
              QStringLiteral("Derived: Solar Current Total"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));

    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        view->setDerivedChosen(index, true);
        // Computed on a worker: the chart says it is busy meanwhile.
        EXPECT_TRUE(view->updating());
        EXPECT_TRUE(view->chart->busy());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
        EXPECT_FALSE(view->chart->busy());
        const MissionChart::Line* shown = line(view, FirstDerivedLine + index);
        ASSERT_NE(shown, nullptr);

        const derived::DerivedChannel& channel = view->derivedChannels().channels[index];
        const Column expected = column(exported, QString::fromStdString(channel.columnHeader()));
        ASSERT_EQ(expected.values.size(), 111u);
        std::vector<double> x, y;
        for (std::size_t r = 0; r < expected.values.size(); ++r) {
            if (!expected.values[r]) continue;
            x.push_back(expected.satelliteMs[r] / 1000.0);
            y.push_back(*expected.values[r]);
        }
        // Some frames lack a value (inputs of another page not yet read, or
        // too old after the pause), most have one.
        EXPECT_LT(y.size(), expected.values.size());
        EXPECT_GT(y.size(), expected.values.size() / 2);
        ASSERT_EQ(shown->series.size(), y.size());
        EXPECT_EQ(shown->series.x, x);
        for (std::size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR(shown->series.y[i], y[i], 1e-9 * std::max(1.0, std::abs(y[i]))) << i;
        EXPECT_EQ(shown->name, QString::fromStdString(channel.columnName()));
        EXPECT_EQ(shown->unit, QString::fromStdString(channel.unit));
    }

    // The hover names the derived channel, its value in format F and unit.
    const int powerLine = static_cast<int>(view->chart->lines().size()) - 2;
    const QString hover = view->sampleText({powerLine, 0});
    const double first = view->chart->lines()[powerLine].series.y[0];
    EXPECT_TRUE(hover.startsWith(
        QStringLiteral("Derived: Battery Power: %1 W").arg(QString::number(first, 'f', 2))))
        << hover.toStdString();
}

// On each time axis the line takes its x from the export's column for that
// axis; on the bus seconds each clock run is a run of its own.
TEST_F(MissionDerived, EveryTimeAxisPlacesTheValuesAsTheExportDoes) {
    write("derived.ini", TwoChannels);
    importPasses();
    const QByteArray exported = archiveProgram(
        {QStringLiteral("export"), QStringLiteral("--derived"), path("derived.ini")});
    const QString header = QStringLiteral("Derived: Battery Power [W]");
    const Column values = column(exported, header);
    const Column received = column(exported, header, QStringLiteral("utc"));
    const Column bus = column(exported, header, QStringLiteral("bus_time_s"));
    const Column epochs = column(exported, header, QStringLiteral("epoch"));
    ASSERT_EQ(values.values.size(), 111u);
    MissionView* view = openView();
    ASSERT_NE(view, nullptr);
    view->setDerivedChosen(0, true);
    struct Case {
        TimeAxis axis;
        const Column* x;
        double scale;  // of the column's times to the axis's seconds
    };
    for (const Case& c :
         {Case{TimeAxis::SatelliteTime, &values, 1000.0},
          Case{TimeAxis::ReceiveUtc, &received, 1000.0}, Case{TimeAxis::BusSeconds, &bus, 1.0}}) {
        SCOPED_TRACE(static_cast<int>(c.axis));
        view->setTimeAxis(c.axis);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !view->updating() && view->chart->timeAxis() == c.axis; }, 30000));
        const MissionChart::Line* shown = line(view, FirstDerivedLine);
        ASSERT_NE(shown, nullptr);
        std::vector<double> x, y;
        std::vector<std::size_t> runStarts;
        std::int64_t epoch = 0;  // of the last sample taken
        for (std::size_t r = 0; r < values.values.size(); ++r) {
            if (!values.values[r]) continue;
            if (c.axis == TimeAxis::BusSeconds && (x.empty() || epochs.satelliteMs[r] != epoch))
                runStarts.push_back(x.size());
            epoch = epochs.satelliteMs[r];
            x.push_back(c.x->satelliteMs[r] / c.scale);
            y.push_back(*values.values[r]);
        }
        EXPECT_EQ(shown->series.x, x);
        EXPECT_EQ(shown->series.y.size(), y.size());
        for (std::size_t i = 0; i < y.size() && i < shown->series.y.size(); ++i)
            EXPECT_NEAR(shown->series.y[i], y[i], 1e-9 * std::max(1.0, std::abs(y[i]))) << i;
        if (c.axis == TimeAxis::BusSeconds) {
            ASSERT_EQ(runStarts.size(), 2u);
            ASSERT_EQ(shown->series.runs().size(), 2u);
            EXPECT_EQ(shown->series.runs().at(1).first, runStarts[1]);
        }
    }
}

TEST_F(MissionDerived, TheViewsCsvHasTheExportsDerivedColumn) {
    write("derived.ini", TwoChannels);
    importPasses();
    const QByteArray exported = archiveProgram(
        {QStringLiteral("export"), QStringLiteral("--derived"), path("derived.ini")});
    MissionView* view = openView();
    ASSERT_NE(view, nullptr);
    view->setDerivedChosen(1, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    view->saveCsvFileNameProvider = [this] { return path("view.csv"); };
    view->exportCsv();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->exportCsvButton->isEnabled(); }, 30000));
    QFile file(path("view.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << view->statusLine->text().toStdString();
    const QByteArray csv = file.readAll();
    const QString header = QStringLiteral("Derived: Solar Current Total [mA]");
    EXPECT_TRUE(
        csv.startsWith("utc,satellite_time,bus_time_s,epoch,page,Health 2: Battery "
                       "Voltage [V],Derived: Solar Current Total [mA],stations"))
        << csv.left(200).toStdString();
    const Column shown = column(csv, header);
    const Column expected = column(exported, header);
    ASSERT_EQ(shown.values.size(), 111u);
    EXPECT_EQ(shown.satelliteMs, expected.satelliteMs);
    EXPECT_EQ(shown.values, expected.values);
}

// Another program imports a pass while the view shows a derived line: the
// line is computed again, and holds what the export now writes.
TEST_F(MissionDerived, AnImportComputesTheLinesAgain) {
    write("derived.ini", TwoChannels);
    importPasses();
    MissionView* view = openView();
    ASSERT_NE(view, nullptr);
    view->setDerivedChosen(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    const MissionChart::Line* power = line(view, FirstDerivedLine);
    ASSERT_NE(power, nullptr);
    const std::size_t before = power->series.size();

    write("later.log", frames(200, 240, 0, 5000));
    archiveProgram({QStringLiteral("import"), path("later.log")});
    const QByteArray exported = archiveProgram(
        {QStringLiteral("export"), QStringLiteral("--derived"), path("derived.ini")});
    const Column expected = column(exported, QStringLiteral("Derived: Battery Power [W]"));
    ASSERT_EQ(expected.values.size(), 152u);
    std::vector<double> y;
    for (const std::optional<double>& value : expected.values)
        if (value) y.push_back(*value);
    ASSERT_GT(y.size(), before);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            power = line(view, FirstDerivedLine);
            return !view->updating() && power && power->series.size() == y.size();
        },
        30000));
    for (std::size_t i = 0; i < y.size(); ++i)
        EXPECT_NEAR(power->series.y[i], y[i], 1e-9 * std::max(1.0, std::abs(y[i]))) << i;
    EXPECT_FALSE(view->chart->busy());
}

TEST_F(MissionDerived, TickedDerivedChannelsAreRememberedByName) {
    write("derived.ini", TwoChannels);
    importPasses();
    {
        MissionView* view = openView();
        ASSERT_NE(view, nullptr);
        view->setDerivedChosen(1, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    }
    // The next run's file has a channel before it.
    write("derived.ini",
          QByteArray("Payload Temp [K] = health_1_payload_1_temp + 273.15\n") + TwoChannels);
    MissionView* view = openView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->chosenDerived(), std::vector<int>{2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    EXPECT_NE(line(view, FirstDerivedLine + 2), nullptr);
}

TEST_F(MissionDerived, NoDefinitionsNoGroupAndAChangeShowsAtOnce) {
    importPasses();
    MissionView* view = openView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(derivedGroup(view), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));

    view->setDerived(derived::parseDerived(TwoChannels));
    ASSERT_NE(derivedGroup(view), nullptr);
    view->setDerivedChosen(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    const MissionChart::Line* power = line(view, FirstDerivedLine);
    ASSERT_NE(power, nullptr);
    const std::vector<double> before = power->series.y;
    ASSERT_FALSE(before.empty());

    // A new formula under the same name: its line is computed again, still ticked.
    view->setDerived(derived::parseDerived(
        "Battery Power [W] = 2 * health_2_battery_voltage * health_1_comm_current / 1000\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    EXPECT_EQ(view->chosenDerived(), std::vector<int>{0});
    power = line(view, FirstDerivedLine);
    ASSERT_NE(power, nullptr);
    ASSERT_EQ(power->series.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(power->series.y[i], 2 * before[i], 1e-9 * std::abs(before[i])) << i;

    // No definitions: the group and the line go.
    view->setDerived({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    EXPECT_EQ(derivedGroup(view), nullptr);
    EXPECT_EQ(line(view, FirstDerivedLine), nullptr);
    EXPECT_EQ(view->chosenChannels(), std::vector<int>{16}) << "the stored line stays";
}

TEST_F(MissionDerived, AnEditedFileShowsInTheOpenView) {
    write("derived.ini", TwoChannels);
    write("limits.ini", "Derived: Battery Power = , , , 1\n");
    importPasses();
    MissionView* view = openView();
    ASSERT_NE(view, nullptr);
    view->setDerivedChosen(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    const MissionChart::Line* power = line(view, FirstDerivedLine);
    ASSERT_NE(power, nullptr);
    const std::vector<double> before = power->series.y;
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(power->limits.redHigh, 1);

    // Battery Power moves down a line with a new formula; its limit goes with it.
    write("derived.ini",
          QByteArray("Payload Temp [K] = health_1_payload_1_temp + 273.15\n") +
              "Battery Power [W] = 2 * health_2_battery_voltage * health_1_comm_current / 1000\n");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            power = line(view, FirstDerivedLine + 1);
            return !view->updating() && power != nullptr;
        },
        30000));
    EXPECT_EQ(view->chosenDerived(), std::vector<int>{1});
    ASSERT_EQ(power->series.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(power->series.y[i], 2 * before[i], 1e-9 * std::abs(before[i])) << i;
    EXPECT_EQ(power->limits.redHigh, 1);

    ASSERT_TRUE(QFile::remove(path("derived.ini")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return derivedGroup(view) == nullptr; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->updating(); }, 30000));
    EXPECT_EQ(line(view, FirstDerivedLine + 1), nullptr);
}

}  // namespace
