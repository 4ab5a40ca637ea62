// The window's limits: the limits file read at start-up (after the derived
// channels' file, which is found in the same folder), the state of a value
// box whose value passes a limit (text colour, bold for red, tooltip and
// accessible description naming the limit) or that an earlier frame carried,
// and the limits part of a load's status line. The table and its judgement live in the core.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include "filepath.h"
#include "form1.h"
#include "statusline.h"
#include "windowstyle.h"

namespace quorvat {

using namespace windowstyle;

namespace {

constexpr char LimitsFileName[] = "limits.ini";

}  // namespace

QString Form1::limitsPath() const {
    return quorvat::configuredFilePath(configFolder_, programFolder_,
                                       QLatin1String(LimitsFileName));
}

QString Form1::readLimits() {
    const QString path = limitsPath();
    state_->limits = {};
    limitsNotice_.clear();
    if (!QFileInfo::exists(path)) return {};
    const quorvat::LimitsFile file =
        quorvat::readLimitsFile(quorvat::filesystemPath(path), state_->derived.names());
    const QString name = QLatin1String(LimitsFileName);
    if (!file.error.empty()) {
        limitsNotice_ = limitsNotReadText(name, fromUtf8(file.error));
    } else if (!file.ignored.empty()) {
        const quorvat::IgnoredLimitsLine& first = file.ignored.front();
        const qsizetype ignored = static_cast<qsizetype>(file.ignored.size());
        limitsNotice_ = limitsIgnoredText(name, ignored, first.line, fromUtf8(first.reason));
    }
    state_->limits = file.table;
    updateAlarms(false);
    return limitsNotice_.isEmpty() ? limitsReadText(name, file.channelsGiven) : limitsNotice_;
}

void Form1::showLimitState(int ch, const quorvat::LimitCheck& check, const QString& value,
                           const std::string& separator, const QString& earlier) {
    QLineEdit* box = Text1[ch];
    const QColor& colour = !earlier.isEmpty()                           ? EarlierValueTextColor
                           : check.level == quorvat::LimitLevel::Red    ? LimitRedTextColor
                           : check.level == quorvat::LimitLevel::Yellow ? LimitYellowTextColor
                                                                        : ValueTextColor;
    setTextColor(box, colour);
    QString description =
        check.within() ? QString() : fromUtf8(quorvat::limitDescription(ch, check, separator));
    if (!earlier.isEmpty())
        description += (description.isEmpty() ? QString() : QStringLiteral("; ")) + earlier;
    if (box->accessibleDescription() != description) box->setAccessibleDescription(description);
    if (!description.isEmpty()) box->setToolTip(value + QLatin1Char('\n') + description);
}

QString Form1::withLimitsStatus(const QString& loadStatus, const quorvat::LoadResult& result) {
    QString text = loadStatus;
    // A load that found no frame shows the values of the one before: no count.
    if (result.framesDecoded > 0) {
        const std::string limits = quorvat::newestLimitsText(state_->limits, state_->telemetry);
        if (!limits.empty()) text = withNote(text, fromUtf8(limits));
    }
    for (QString* notice : {&limitsNotice_, &derivedNotice_}) {
        if (notice->isEmpty()) continue;
        text = withNote(text, *notice);
        notice->clear();
    }
    return text;
}

}  // namespace quorvat
