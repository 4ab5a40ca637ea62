// Starting the outside image converter "nconvert" that turns a screenshot BMP
// into a 256-colour PNG with the window background transparent and deletes the
// BMP. The converter runs on its own; the launcher never waits for it and
// reports the outcome through signals.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

namespace quorvat {

inline constexpr char ConverterName[] = "nconvert";

class ConverterLauncher : public QObject {
    Q_OBJECT
  public:
    // Looks in the program's folder, then in the installed converter folder
    // (see converterFolders), then on the search path.
    explicit ConverterLauncher(QObject* parent = nullptr);
    // Looks in `folders` only, then on the search path when `searchPath` is set.
    ConverterLauncher(QStringList folders, bool searchPath, QObject* parent = nullptr);
    ~ConverterLauncher() override;

    // The converter's arguments for one screenshot; the path goes as it is.
    static QStringList arguments(const QString& bmpPath);

    // Full path of the converter that start() would run; empty when none.
    QString findConverter() const;

    // A converter still running after this long is stopped and reported failed.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Starts the converter for `bmpPath` and returns at once. Returns false
    // (after emitting notFound) when there is no converter to start; a start
    // that fails later is reported by notFound as well.
    bool start(const QString& bmpPath);

    int runningCount() const;

  Q_SIGNALS:
    void notFound();
    void converted(const QString& pngPath);
    void failed(const QString& reason);

  private:
    void onFinished(QProcess* process, int exitCode, QProcess::ExitStatus status);

    QStringList folders_;
    bool searchPath_ = true;
    std::chrono::milliseconds timeout_{std::chrono::seconds(60)};
};

}  // namespace quorvat
