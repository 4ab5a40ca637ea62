// The frame browser's view chosen in the View menu, kept in the settings file
// beside the recent files so that the next start opens in the same view.
#pragma once

#include <QString>

#include "browsemodel.h"

namespace quorvat {

// By sample position when the file is missing, holds no choice or an unknown
// one, or when `settingsPath` is empty.
BrowseView readBrowseView(const QString& settingsPath);
// Does nothing when `settingsPath` is empty.
void storeBrowseView(const QString& settingsPath, BrowseView view);

}  // namespace quorvat
