// What a station told of a reception besides its frame, kept beside the
// reception; an archive of the schemas before it is read as it is and
// brought up to date by a writer.
#include "archivetest.h"
#include "frames.h"
#include "schema.h"

using archivetest::ArchiveTest;
namespace fs = std::filesystem;
namespace archive = quorvat::archive;

namespace {

std::int64_t userVersion(const fs::path& path) {
    archive::Database db(path.string(), archive::OpenMode::ReadOnly);
    archive::Statement q(db, "PRAGMA user_version");
    q.step();
    const std::int64_t version = q.integer(0);
    q.reset();
    return version;
}

// The reports kept: line, station, azimuth, elevation, f_down, tnc_port, version.
std::vector<std::string> reports(archive::Archive& a) {
    archive::Statement q(a.db(),
                         "SELECT r.line, s.name, r.azimuth, r.elevation, r.f_down, r.tnc_port, "
                         "coalesce(r.version, '-') FROM reception_report r JOIN station s ON "
                         "s.id = r.station ORDER BY r.line");
    std::vector<std::string> all;
    while (q.step()) {
        std::string row = std::to_string(q.integer(0));
        for (int c = 1; c <= 6; ++c) {
            row += ' ';
            row += q.isNull(c) ? std::string_view("-") : q.text(c);
        }
        all.push_back(row);
    }
    q.reset();
    return all;
}

}  // namespace

class ReceptionReports : public ArchiveTest {};

// Schema 5 lacks the reports, 4 the alarm actions too; a reader leaves
// either as it is, a writer upgrades it and keeps reports in it; a reception
// keeps the first report it was given.
TEST_F(ReceptionReports, OlderArchivesAreUpgradedAndKeepTheFirstReport) {
    const struct {
        int version;
        std::string downgrade;
    } cases[] = {
        {5, "DROP TABLE reception_report; "},
        {4, "DROP TABLE reception_report; DROP TABLE alarm_action; "},
    };
    for (const auto& old : cases) {
        SCOPED_TRACE(old.version);
        const std::string name = "v" + std::to_string(old.version) + ".sqlite";
        const fs::path path = dir / name;
        { open(name); }
        {
            archive::Database db(path.string(), archive::OpenMode::ReadWrite);
            const std::string v = std::to_string(old.version);
            db.exec(old.downgrade + "PRAGMA user_version = " + v +
                    "; UPDATE meta SET value = " + v + " WHERE key = 'schema_version'");
        }
        {
            archive::OpenResult reader = archive::Archive::openForReading(path);
            ASSERT_TRUE(reader.archive) << reader.error;
        }
        EXPECT_EQ(userVersion(path), old.version);

        auto writer = open(name);
        EXPECT_EQ(userVersion(path), archive::SchemaVersion);
        archive::Importer importer(*writer);
        importer.beginSource("sids", archive::ClockCheckMode::Off);
        const std::string first = testframes::frameLine(0, 5000, 0);
        const std::string second = testframes::frameLine(1, 5004, 1);
        const archive::IncomingReception heard{"DK3WN", 1000, first, 1000};
        const archive::IncomingReception plain{"OZ1", 5000, second, 5000};
        archive::ReceptionReport told;
        told.azimuth = 123.5;
        told.tncPort = 2;
        told.version = "1.0";
        archive::ReceptionReport again = told;
        again.azimuth = 200;
        ASSERT_TRUE(importer.add(heard));
        ASSERT_TRUE(importer.reportReception(heard, told));
        ASSERT_TRUE(importer.add(plain));
        ASSERT_TRUE(importer.reportReception(plain, {}));
        ASSERT_TRUE(importer.commit());
        ASSERT_TRUE(importer.add(heard));
        ASSERT_TRUE(importer.reportReception(heard, again));
        ASSERT_TRUE(importer.finish());
        EXPECT_EQ(reports(*writer), (std::vector<std::string>{"1000 DK3WN 123.5 - - 2 1.0"}));
    }
}
