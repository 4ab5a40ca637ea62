// Gives a test process a home folder of its own (and with it a configuration
// and documents folder), so that no test reads or writes the settings or
// documents of the user running the tests. CTest runs every test in a process
// of its own, so every test starts from an empty home.
#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

class PrivateHome {
  public:
    PrivateHome() {
        qputenv("HOME", dir_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + "/.config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir_.path() + "/.local/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (dir_.path() + "/.cache").toLocal8Bit());
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};
