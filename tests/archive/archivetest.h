// A fixture for the archive tests: a folder of the test's own, removed
// afterwards, with helpers that write logs, import them and read the whole
// archive back as text (every exported field and the info without the size).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive.h"
#include "export.h"
#include "importer.h"
#include "intake.h"
#include "logimport.h"
#include "reception.h"

namespace archivetest {

namespace fs = std::filesystem;

class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // A slash in the suite or test name, as gtest's parameterized names carry, would otherwise
        // nest the folder one level deeper under the temporary directory.
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps two runs of the same test at once from sharing a folder: suite
        // "AlarmActions", test "X" and pid 4242 give quorvat-AlarmActions-X-4242.
        dir = fs::temp_directory_path() / ("quorvat-" + name + "-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same name and pid left behind when its TearDown
        // never ran.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string writeLog(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned; binary mode keeps "\n" as written.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // EXPECT rather than ASSERT, since gtest's ASSERT cannot return a value: a failed open marks
    // the test failed with the archive's error and returns a null pointer.
    std::unique_ptr<quorvat::archive::Archive> open(const std::string& name = "a.sqlite") {
        quorvat::archive::OpenResult r = quorvat::archive::Archive::open(dir / name);
        EXPECT_TRUE(r.archive) << r.error;
        return std::move(r.archive);
    }

    // Imports the logs (paths) into the archive; returns the counts of each.
    // Without `finish`, the epochs are left as the batches left them.
    std::vector<quorvat::archive::ImportCounts> import(quorvat::archive::Archive& archive,
                                                       const std::vector<std::string>& logs,
                                                       const std::string& station = "",
                                                       int offsetMinutes = 0,
                                                       std::size_t batch = 1000,
                                                       bool finish = true) {
        std::vector<quorvat::archive::ImportCounts> counts;
        // One importer serves every log in the list, so finish() runs once after all of them
        // rather than per log.
        quorvat::archive::Importer importer(archive, batch);
        for (const std::string& log : logs) {
            quorvat::ReceptionContext context;
            // A station given by the caller applies to every log; left empty, each log takes the
            // station its file name gives.
            context.fallbackStation = station.empty() ? quorvat::stationFromFileName(log) : station;
            context.localOffsetMinutes = offsetMinutes;
            importer.beginLog(log, context);
            // The scanner calls this for each frame line it finds; a failed add is recorded but
            // the rest of the log is still fed.
            quorvat::FrameLineScanner scanner([&](const quorvat::FrameLine& l) {
                EXPECT_TRUE(importer.add(l.before, l.text, l.number)) << importer.error();
            });
            std::ifstream in(log, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            scanner.feed(text.data(), text.size());
            scanner.finish();
            // Each log is committed before its counts are read, so the counts pushed describe what
            // is in the archive.
            EXPECT_TRUE(importer.commit()) << importer.error();
            counts.push_back(importer.counts());
        }
        // With finish false the epochs stay as the batches left them, which lets a test catch the
        // archive between an import's batches.
        if (finish) {
            EXPECT_TRUE(importer.finish()) << importer.error();
        }
        return counts;
    }

    // Every exported row with all its fields, then the info without the size.
    static std::string dump(quorvat::archive::Archive& archive) {
        using namespace quorvat;
        std::string text;
        // Absent values print as "-", so a missing field and a zero read differently in the text.
        const auto opt = [](const std::optional<std::int64_t>& v) {
            return v ? std::to_string(*v) : std::string("-");
        };
        const std::string error =
            archive::exportFrames(archive, {}, [&](const archive::ExportRow& row) {
                text += opt(row.receivedMs) + " " + opt(row.satelliteMs) + " " + opt(row.busTime) +
                        " e" + opt(row.epoch) + " p" + opt(row.page);
                for (const auto& v : row.values)
                    text.append(" ").append(v ? std::to_string(*v) : "-");
                text += " [" + row.stations + "] '" + std::string(qualityText(row.quality)) + "' " +
                        row.digits + "\n";
                return true;
            });
        // exportFrames reports failure as a non-empty string, as info does below.
        EXPECT_EQ(error, "");
        archive::ArchiveInfo info;
        EXPECT_EQ(archive.info(info), "");
        // The summary line reads for example "frames 22 receptions 64 short 0 nothex 0 span a..b",
        // one line per station and per epoch following.
        text += "frames " + std::to_string(info.frames) + " receptions " +
                std::to_string(info.receptions) + " short " + std::to_string(info.shortFrames) +
                " nothex " + std::to_string(info.notHexFrames) + " span " + opt(info.firstMs) +
                ".." + opt(info.lastMs) + "\n";
        for (const auto& [name, n] : info.stations) text += name + " " + std::to_string(n) + "\n";
        for (const auto& e : info.epochs)
            text += "epoch " + std::to_string(e.number) + " " + std::to_string(e.startMs) + " " +
                    std::to_string(e.firstMs) + ".." + std::to_string(e.lastMs) + " " +
                    std::to_string(e.frames) + "\n";
        return text;
    }

    // Set by SetUp before any helper builds a path from it; TearDown removes it with everything
    // the test wrote.
    fs::path dir;
};

}  // namespace archivetest
