// The window's outputs: the configuration read at start-up, the snapshot file,
// the screenshot with its PNG conversion and the CSV export. Each handler reads
// the controls, calls the io library and reports in the status line.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "config.h"
#include "converter.h"
#include "form1.h"
#include "locations.h"
#include "screenshot.h"
#include "snapshot.h"
#include "statusline.h"
#include "windowexport.h"
#include "windowstyle.h"

namespace quorvat {

void Form1::readConfiguration() {
    const quorvat::ConfigSettings settings = quorvat::readConfigFile(state_->ConfigPath);
    if (settings.imagePath) state_->ImagePath = *settings.imagePath;
    if (settings.showScreenshotButton) Command1->setVisible(*settings.showScreenshotButton);
}

void Form1::setConverterLauncher(quorvat::ConverterLauncher* launcher) {
    delete converter_;
    converter_ = launcher;
    if (converter_ == nullptr) return;
    converter_->setParent(this);
    connect(converter_, &quorvat::ConverterLauncher::converted, this,
            [this](const QString& png) { showStatus(pngConvertedText(png)); });
    connect(converter_, &quorvat::ConverterLauncher::failed, this,
            [this](const QString& reason) { showStatus(pngConversionFailedText(reason)); });
    connect(converter_, &quorvat::ConverterLauncher::notFound, this, [this] {
        showInformation(QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
    });
}

void Form1::WriteTLMFile_Click() {
    quorvat::SnapshotContent content;
    content.rawLine = Text3[1]->text();
    content.busTime = Text3[0]->text();
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        content.rows[i] = {Option1[i]->text(), Text1[i]->text(), Label2[i]->text(),
                           snapshotNotes_[i]};
    }
    if (!prepareOutputFolder(outputFolder_)) return;
    const QString path = quorvat::snapshotPath(outputFolder_);
    const quorvat::WriteResult result =
        quorvat::writeSnapshot(path, quorvat::snapshotBytes(content));
    showStatus(result.ok ? quorvat::snapshotStatusText(state_->telemetry.FrameCount, path)
                         : result.error);
}

// The user's documents folder for this program is made on first use; the
// program's folder and a folder named in conf.ini are left as they are.
bool Form1::prepareOutputFolder(const QString& folder) {
    if (folder == programFolder_) return true;
    QString error;
    if (quorvat::makeFolder(folder, &error)) return true;
    showStatus(error);
    return false;
}

void Form1::Command1_Click() {
    // The screenshot folder is made when it does not exist yet.
    if (!prepareOutputFolder(QDir::toNativeSeparators(QDir::cleanPath(state_->ImagePath)))) return;
    // The client area as it is now, without the menu bar, into the capture buffer.
    Picture2->setPixmap(client_->grab());
    const QString path =
        QDir::toNativeSeparators(quorvat::screenshotPath(state_->ImagePath, state_->InputFileName));
    QString error;
    if (!quorvat::saveBitmap(Picture2->pixmap().toImage(), path, &error)) {
        showStatus(error);
        return;
    }
    showStatus(screenshotSavedText(path));
    if (converter_ != nullptr) converter_->start(path);
}

void Form1::ExportCsv_Click() {
    const QString chosen = saveCsvFileNameProvider();
    if (chosen.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(chosen);
    // The whole input of the last load, not only the frames the window keeps.
    const WindowState& state = *state_;
    quorvat::WriteResult result;
    if (state.loadedFromText) {
        result = quorvat::writeCsvExportOfText(
            path, std::string_view(state.LoadedText.constData(), state.LoadedText.size()),
            state.limits);
    } else if (!state.LoadedFile.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        result = quorvat::writeCsvExportOfFile(path, state.LoadedFile, state.limits);
        QApplication::restoreOverrideCursor();
    } else {
        result = quorvat::writeCsvExport(path, state.telemetry, state.limits);
    }
    showStatus(result.ok ? csvExportedText(result.frameCount, path) : result.error);
}

}  // namespace quorvat
