// The fields of a SiDS submission (the Simple Downlink Share Convention: one
// HTTP request per frame a station heard) read into a reception, or the
// words of what was wrong with them. Plain text in, plain values out: the
// server hands it the fields it gathered from the query and the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "importer.h"

namespace quorvat::net {

// The fields as they came, names and values decoded, in the order met:
// where a name comes twice the first counts.
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct SidsSubmission {
    std::string station;                        // source: the station's callsign
    std::int64_t receivedMs = 0;                // timestamp, UTC
    std::string frameLine;                      // from the frame marker on, as a log line holds it
    std::optional<double> latitude, longitude;  // degrees north and east
    archive::ReceptionReport report;            // azimuth, elevation, fDown, tncPort, version
};

struct SidsParse {
    std::optional<SidsSubmission> submission;
    std::string error;  // what was wrong ("timestamp '2014-05-01' is not a UTC time")
};

// Reads a submission. `norad`, when given, is the mission's NORAD number:
// noradID must then be there and be it.
SidsParse parseSubmission(const FormFields& fields, const std::optional<std::string>& norad);

// "49.73145N" / "8.95564E" (a letter after the degrees) or a signed decimal;
// `latitude` chooses N/S and ±90, else E/W and ±180.
std::optional<double> parseCoordinate(std::string_view text, bool latitude);

// The frame field's bytes read as hex (blanks between digits allowed) made
// into a frame line: the 26 frame bytes become the marker and their 52
// digits; bytes of beacon text give their line from the marker on. Empty
// with `error` set when it is neither.
std::string frameLineFromHex(std::string_view hex, std::string& error);

// "8.95564E", "49.73145N": the form submissions carry.
std::string coordinateText(double degrees, bool latitude);

// Decodes an application/x-www-form-urlencoded text (a query string or a
// body) and appends its fields.
void appendFormFields(std::string_view text, FormFields& fields);
// Encodes one value for such a text.
std::string formEncode(std::string_view value);

}  // namespace quorvat::net
