/*
 * Streams CSV exports through CsvFileWriter, which owns a QSaveFile, a sink over it, a buffered
 * CsvWriter and the decoder's FrameCsvTable, and adds a limits tally when the table has limits.
 * Frame lines come from the held state, from the source file read again through FrameLineScanner,
 * or from text in memory. Any failure cancels the save file so the target keeps its old content,
 * and the first error message is the one returned.
 */
#include "windowexport.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>
#include <optional>
#include <string>

#include "bytesink.h"
#include "csv.h"
#include "decoder.h"
#include "filepath.h"
#include "inputfile.h"
#include "intake.h"

namespace quorvat {

namespace {

// Bytes written to a file that replaces its target only when committed.
class SaveFileSink final : public ByteSink {
  public:
    explicit SaveFileSink(QSaveFile& file) : file_(file) {}
    bool write(std::string_view bytes) override {
        // After one failed write the sink refuses all later ones, so the first error is the one
        // kept.
        if (!error().empty()) return false;
        const auto size = static_cast<qint64>(bytes.size());
        // A short write counts as a failure and carries the file's error text.
        if (file_.write(bytes.data(), size) != size) return fail(file_.errorString().toStdString());
        return true;
    }

  private:
    QSaveFile& file_;
};

// The decoder's table written in large pieces to a file that replaces the
// target only when it is complete.
class CsvFileWriter {
  public:
    CsvFileWriter(const QString& path, const LimitsTable& limits)
        : path_(path), file_(path), tally_(limits) {
        if (!file_.open(QIODevice::WriteOnly)) {
            fail(file_.errorString());
            return;
        }
        // The table is made only after the file has opened, because its constructor writes the
        // header; a null tally leaves out the limits column.
        table_.emplace(csv_, limits.empty() ? nullptr : &tally_);
    }

    void add(std::string_view line) {
        // Lines that arrive after a failure are dropped without being decoded.
        if (!failed()) table_->add(line);
    }

    bool failed() const { return !error_.isEmpty() || csv_.failed(); }

    WriteResult commit() {
        // The buffered rows go out before the commit, and the commit runs only when nothing has
        // failed, so a failed export never replaces the target.
        if (error_.isEmpty() && !csv_.flush()) fail(QString::fromStdString(csv_.error()));
        if (error_.isEmpty() && !file_.commit()) fail(file_.errorString());
        if (!error_.isEmpty()) return {false, error_, 0};
        return {true, {}, static_cast<int>(table_->frames())};
    }

    // Gives up on the export: the target stays as it was.
    WriteResult abandon(const QString& error) {
        if (error_.isEmpty()) error_ = error;
        file_.cancelWriting();
        return {false, error_, 0};
    }

  private:
    static constexpr std::size_t BufferSize = std::size_t{1} << 20;

    void fail(const QString& why) {
        // Only the first reason is kept.
        if (!error_.isEmpty()) return;
        error_ = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path_), why);
        file_.cancelWriting();
    }

    QString path_;
    QSaveFile file_;
    // These members are built in declaration order, each from the ones before it: the sink needs
    // the file, and the CSV writer needs the sink.
    SaveFileSink sink_{file_};
    CsvWriter csv_{sink_, BufferSize};
    LimitsTally tally_;
    std::optional<FrameCsvTable> table_;  // made once the file is open: it writes the header
    QString error_;
};

QString readError(const QString& source, const QString& why) {
    return QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(source), why);
}

}  // namespace

WriteResult writeCsvExport(const QString& path, const TelemetryState& state,
                           const LimitsTable& limits) {
    const int frames =
        std::clamp<int>(state.FrameCount, 0, static_cast<int>(state.FrameLines.size()));
    CsvFileWriter writer(path, limits);
    for (int n = 1; n <= frames; ++n) writer.add(state.FrameLines[n - 1]);
    return writer.commit();
}

WriteResult writeCsvExportOfFile(const QString& path, const QString& source,
                                 const LimitsTable& limits) {
    const OpenedInput input = openInput(filesystemPath(source));
    if (!input) return {false, readError(source, QString::fromStdString(input.reason)), 0};
    CsvFileWriter writer(path, limits);
    // An output file that cannot be opened returns its error through commit before the source is
    // read.
    if (writer.failed()) return writer.commit();
    FrameLineScanner scanner([&writer](std::string_view line) { writer.add(line); });
    const StreamScan read = scanStream(input.file.get(), scanner);
    // A read error abandons the export and leaves the target as it was; finish runs only after the
    // whole source has been read.
    if (read.readError != 0) {
        return writer.abandon(
            readError(source, QString::fromStdString(inputErrorReason(read.readError))));
    }
    scanner.finish();
    return writer.commit();
}

WriteResult writeCsvExportOfText(const QString& path, std::string_view text,
                                 const LimitsTable& limits) {
    CsvFileWriter writer(path, limits);
    FrameLineScanner scanner([&writer](std::string_view line) { writer.add(line); });
    scanner.feed(text.data(), text.size());
    scanner.finish();
    return writer.commit();
}

}  // namespace quorvat
