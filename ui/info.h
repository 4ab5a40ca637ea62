// The About dialog Info: program name, version and date, the maker and its
// contact lines, a picture and the warranty disclaimer. Modeless, fixed size,
// centred on its owner each time it is shown.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;

namespace quorvat {

class Info : public QDialog {
    Q_OBJECT

  public:
    explicit Info(QWidget* owner = nullptr);

    static QString versionLine();
    static QString disclaimer();

    QLabel* Label1 = nullptr;   // program name
    QLabel* Label3 = nullptr;   // copyright line
    QLabel* Label10 = nullptr;  // rights-reserved line
    QLabel* Label8 = nullptr;   // maker
    QGroupBox* Frame1 = nullptr;
    QLabel* Label2 = nullptr;  // version line
    QLabel* Label6 = nullptr;
    QLabel* Label4 = nullptr;  // homepage
    QLabel* Label7 = nullptr;
    QLabel* Label5 = nullptr;  // e-mail
    QLabel* Image1 = nullptr;
    QLabel* Label11 = nullptr;  // disclaimer

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    int px(int twips) const;

    double pixelsPerTwip_ = 96.0 / 1440.0;
};

}  // namespace quorvat
