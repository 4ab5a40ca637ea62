// The optional configuration file "conf.ini" beside the program: the folder
// screenshots go to and whether the screenshot button is shown. It is only
// read; a missing or unreadable file leaves every setting unset.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

#include "configfiles.h"

namespace quorvat {

struct ConfigSettings {
    // Folder for screenshots, always ending in a folder separator.
    std::optional<QString> imagePath;
    std::optional<bool> showScreenshotButton;
};

// Lines are "key = value"; empty lines and lines beginning with "#" are
// comments, keys are compared without regard to case, the later line wins.
ConfigSettings parseConfig(QStringView text);
ConfigSettings parseConfig(QByteArrayView utf8);  // a leading byte-order mark is skipped

// A relative IMAGE_PATH is taken from the folder of the file at `path`.
ConfigSettings readConfigFile(const QString& path);

// programFolder + separator + "conf.ini"
QString configPath(const QString& programFolder);

}  // namespace quorvat
