/*
 * Stores the browse view as the text "frame" or "sample" under View/browse in the INI settings
 * file. When reading, any value other than "frame" means by sample position.
 */
#include "viewsetting.h"

#include <QSettings>

namespace quorvat {

namespace {

constexpr char ViewKey[] = "View/browse";
constexpr char ByFrameValue[] = "frame";
constexpr char BySampleValue[] = "sample";

}  // namespace

BrowseView readBrowseView(const QString& settingsPath) {
    if (settingsPath.isEmpty()) return BrowseView::BySamplePosition;
    const QSettings settings(settingsPath, QSettings::IniFormat);
    return settings.value(QLatin1String(ViewKey)).toString() == QLatin1String(ByFrameValue)
               ? BrowseView::ByFrame
               : BrowseView::BySamplePosition;
}

void storeBrowseView(const QString& settingsPath, BrowseView view) {
    if (settingsPath.isEmpty()) return;
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue(QLatin1String(ViewKey),
                      QLatin1String(view == BrowseView::ByFrame ? ByFrameValue : BySampleValue));
    // Written out at once rather than left for when the QSettings object is destroyed.
    settings.sync();
}

}  // namespace quorvat
