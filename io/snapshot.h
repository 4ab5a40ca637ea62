// The snapshot file "quorvat_tlm.txt": the values the window shows at one
// position, with channel names, units, bus time and raw line, as 36 lines of
// UTF-8 text ended by CR LF. The content is taken from the window as shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>

#include "atomicwrite.h"
#include "channeltable.h"

namespace quorvat {

inline constexpr char SnapshotFileName[] = "quorvat_tlm.txt";
// Title line of the snapshot; 53 characters, as long as the rule beneath it.
inline constexpr char SnapshotTitle[] = "Quorvat Telemetry Decoder   Copyright 2017 by Kelvane";
inline constexpr int SnapshotLineCount = 36;

struct SnapshotRow {
    QString caption;  // selector caption, trailing blanks included
    QString value;    // value box text
    QString unit;     // unit label caption, may be empty
    QString note;     // after the unit, e.g. "   (frame 118)" for a value of an earlier frame
};

struct SnapshotContent {
    QString rawLine;  // raw-line box
    QString busTime;  // bus-time box
    std::array<SnapshotRow, ChannelCount> rows;
};

// Line breaks inside a field are written as blanks so that the file keeps
// its 36 lines.
QByteArray snapshotBytes(const SnapshotContent& content);

WriteResult writeSnapshot(const QString& path, const QByteArray& bytes);

// programFolder + separator + "quorvat_tlm.txt"
QString snapshotPath(const QString& programFolder);

// "<frameCount> frames saved to <path>"
QString snapshotStatusText(int frameCount, const QString& path);

}  // namespace quorvat
