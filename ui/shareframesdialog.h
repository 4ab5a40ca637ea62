// "Share Frames…": where the window shares a followed log's arrivals (a SiDS
// server's URL) and as whom (callsign, latitude, longitude). The dialog only
// reads and checks the fields; the window keeps them and hands them on.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace quorvat {

struct ShareSettings {
    QString url;  // empty: nothing is shared
    QString callsign;
    QString latitude, longitude;  // as typed: 49.73145N, 8.95564E or signed degrees
};

class ShareFramesDialog : public QDialog {
    Q_OBJECT
  public:
    // `keeping`: whether "Keep Frames in Mission Archive" is on, which sharing needs.
    ShareFramesDialog(const ShareSettings& settings, bool keeping, QWidget* parent = nullptr);

    ShareSettings settings() const;
    // Why the fields cannot be taken as they are; empty when they can (an
    // empty URL, which shares nothing, always can).
    static QString problem(const ShareSettings& settings);

    QLineEdit* url;
    QLineEdit* callsign;
    QLineEdit* latitude;
    QLineEdit* longitude;
    QLabel* message;

  public slots:
    void accept() override;
};

}  // namespace quorvat
