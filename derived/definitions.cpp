// The definitions file's parser: the line's parts, its formula checked by
// muparser, the names it uses, and the order that computes inputs first.
#include "definitions.h"

#include <muParser.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "channeltable.h"
#include "inputfile.h"

namespace quorvat::derived {

namespace {

// Only spaces and tabs count as blanks, and an all-blank text gives an empty view.
std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string inQuotes(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '\'').append(text).append(1, '\'');
    return quoted;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only `text` is lowered, so `prefix` must be written in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The 0-based offset of the first whole-word `name` in `text`, or npos.
std::size_t findWord(std::string_view text, std::string_view name) {
    // The search moves on by one character so that a part-word hit such as "a" inside "data" does
    // not hide a later whole word.
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
        const bool before = at == 0 || !isNameChar(text[at - 1]);
        const std::size_t end = at + name.size();
        const bool after = end == text.size() || !isNameChar(text[end]);
        if (before && after) return at;
    }
    return std::string_view::npos;
}

// muparser would take `a = 3` (and `a += 3`) as an assignment to an input.
// Returns the offset of such an operator, or npos.
std::size_t findAssignment(std::string_view expression) {
    // The scan skips "==", "<=", ">=" and "!=". A compound operator is reported at its first
    // character, so "a += 3" gives offset 2.
    for (std::size_t i = 0; i < expression.size(); ++i) {
        if (expression[i] != '=') continue;
        const char before = i > 0 ? expression[i - 1] : '\0';
        const char after = i + 1 < expression.size() ? expression[i + 1] : '\0';
        if (after == '=') {
            ++i;  // "=="
            continue;
        }
        if (before == '<' || before == '>' || before == '!') continue;
        return before == '+' || before == '-' || before == '*' || before == '/' ? i - 1 : i;
    }
    return std::string_view::npos;
}

// A line's parts before its names are resolved.
struct ParsedLine {
    DerivedChannel channel;
    std::vector<std::pair<std::string, int>> names;  // used names and their columns
};

// The reason a line is bad, or an empty text when `parsed` holds it.
std::string parseLine(std::string_view line, std::size_t indent, ParsedLine& parsed) {
    DerivedChannel& channel = parsed.channel;
    // The first '=' ends the name, so any later '=' (as in "a == b") belongs to the formula.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return "no '=' after the name";

    std::string_view name = trimBlanks(line.substr(0, eq));
    // A trailing "[...]" on the name is its unit: "Battery Power [W]" gives the unit "W" and the
    // name "Battery Power".
    if (!name.empty() && name.back() == ']') {
        const std::size_t open = name.rfind('[');
        if (open == std::string_view::npos) return "the unit has no '['";
        channel.unit = trimBlanks(name.substr(open + 1, name.size() - open - 2));
        name = trimBlanks(name.substr(0, open));
    }
    channel.name = name;
    channel.identifier = identifierName(name);
    if (channel.identifier.empty()) return "no name before '='";

    std::string_view expression = line.substr(eq + 1);
    // Only the text after the last ';' is taken as the age clause.
    const std::size_t semicolon = expression.rfind(';');
    if (semicolon != std::string_view::npos) {
        std::string_view age = trimBlanks(expression.substr(semicolon + 1));
        if (!startsWithNoCase(age, "max age"))
            return inQuotes(age) + " after ';' is not 'max age <seconds>'";
        // This skips the 7 characters of "max age".
        age = trimBlanks(age.substr(7));
        const char* end = age.data() + age.size();
        // from_chars has to consume the whole rest, so "30s" is rejected, as are negative,
        // infinite and NaN ages.
        const auto read = std::from_chars(age.data(), end, channel.maxAge);
        if (age.empty() || read.ec != std::errc() || read.ptr != end ||
            !std::isfinite(channel.maxAge) || channel.maxAge < 0) {
            return "max age " + inQuotes(age) + " is not a number of seconds";
        }
        expression = expression.substr(0, semicolon);
    }
    const std::size_t lead = expression.find_first_not_of(" \t");
    // This is the 1-based column, in the raw line, of the formula's first non-blank character:
    // indent + eq is the offset of '=', plus one to step past it and one to count from 1. For "  x
    // = a+b" that is 2 + 2 + 2 + 1 = 7, the column of 'a'.
    const std::size_t expressionColumn =
        indent + eq + 2 + (lead == std::string_view::npos ? expression.size() : lead);
    expression = trimBlanks(expression);
    if (expression.empty()) return "no formula after '='";
    channel.expression = expression;

    // Assignments are rejected before muparser sees them, since muparser would accept them.
    if (const std::size_t at = findAssignment(expression); at != std::string_view::npos) {
        return "syntax error at column " + std::to_string(expressionColumn + at) +
               ": a formula assigns nothing";
    }
    try {
        mu::Parser parser;
        parser.SetExpr(channel.expression);
        // Parses the formula, taking every name that is no function for an input.
        for (const auto& used : parser.GetUsedVar()) {
            // The column is that of the name's first whole-word use, or of the formula's start
            // when none is found.
            const std::size_t at = findWord(expression, used.first);
            const int column =
                static_cast<int>(expressionColumn + (at == std::string_view::npos ? 0 : at));
            parsed.names.emplace_back(used.first, column);
        }
        // The names in the formula's order, for the reasons and the inputs.
        std::sort(parsed.names.begin(), parsed.names.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        // A formula with commas at its top level has several results.
        std::vector<double> slots(parsed.names.size(), 1.0);
        // Dummy values of 1.0 let Eval run without real inputs. `slots` is sized before the
        // DefineVar calls and never resized, so the pointers stay valid.
        for (std::size_t i = 0; i < slots.size(); ++i)
            parser.DefineVar(parsed.names[i].first, &slots[i]);
        parser.Eval();
        if (parser.GetNumResults() != 1) return "the formula gives more than one result";
    } catch (const mu::Parser::exception_type& error) {
        std::string reason = "syntax error";
        // A negative position means the error has none. The position is clamped to the formula's
        // length before it is turned into a column.
        if (error.GetPos() >= 0) {
            const std::size_t pos = std::min<std::size_t>(error.GetPos(), expression.size());
            reason += " at column " + std::to_string(expressionColumn + pos);
        }
        return reason + ": " + error.GetMsg();
    }
    return {};
}

}  // namespace

std::string DerivedChannel::columnName() const {
    return "Derived: " + name;
}

std::string DerivedChannel::columnHeader() const {
    std::string header = columnName();
    if (!unit.empty()) header.append(" [").append(unit).append("]");
    return header;
}

int DerivedFile::find(std::string_view name) const {
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const DerivedChannel& channel = channels[i];
        // The first channel in file order that matches by bare name, by column name or by header
        // wins.
        if (name == channel.name || name == channel.columnName() || name == channel.columnHeader())
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> DerivedFile::names() const {
    std::vector<std::string> names;
    for (const DerivedChannel& channel : channels) names.push_back(channel.name);
    return names;
}

std::vector<int> DerivedFile::storedInputs() const {
    // A flag per stored channel keeps each one once, and the loop below lists them by channel
    // number.
    std::vector<bool> read(ChannelCount, false);
    for (const DerivedChannel& channel : channels)
        for (const DerivedInput& input : channel.inputs)
            if (!input.derived) read[input.index] = true;
    std::vector<int> stored;
    for (int ch = 0; ch < ChannelCount; ++ch)
        if (read[ch]) stored.push_back(ch);
    return stored;
}

DerivedFile parseDerived(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::map<std::string, int> channelByIdentifier;
    // Each stored channel's column name goes through the same identifierName as formula names, so
    // that a derived name clashing with a channel can be rejected and inputs can be resolved.
    for (int ch = 0; ch < ChannelCount; ++ch)
        channelByIdentifier[identifierName(csvColumnName(ch))] = ch;

    // First the lines on their own: their parts, their formulas, their names.
    std::vector<ParsedLine> lines;
    std::vector<IgnoredDerivedLine> ignored;
    std::map<std::string, int> lineByIdentifier;  // of the lines taken so far
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        ++lineNumber;
        start = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++start;
        const std::string_view line = trimBlanks(raw);
        if (line.empty() || line.front() == '#') continue;

        ParsedLine parsed;
        parsed.channel.line = lineNumber;
        // Columns count from the line as written, leading blanks included.
        const std::size_t indent = raw.find_first_not_of(" \t");
        std::string reason = parseLine(line, indent, parsed);
        const std::string& identifier = parsed.channel.identifier;
        // The checks run in this order: a clash with a stored channel, a name already taken by an
        // earlier line, then the cap. Only lines taken so far count toward MaxDerivedChannels, and
        // later passes may still drop some of them.
        if (reason.empty()) {
            if (const auto channel = channelByIdentifier.find(identifier);
                channel != channelByIdentifier.end()) {
                reason = "the name " + inQuotes(parsed.channel.name) + " is the channel " +
                         inQuotes(csvColumnName(channel->second));
            } else if (const auto given = lineByIdentifier.find(identifier);
                       given != lineByIdentifier.end()) {
                reason = "the name " + inQuotes(parsed.channel.name) +
                         " is already given on line " + std::to_string(given->second);
            } else if (lines.size() == MaxDerivedChannels) {
                reason = "more than " + std::to_string(MaxDerivedChannels) + " derived channels";
            }
        }
        if (!reason.empty()) {
            ignored.push_back({lineNumber, std::move(reason)});
            continue;
        }
        // Where two lines share a name, the first one keeps it.
        lineByIdentifier[identifier] = lineNumber;
        lines.push_back(std::move(parsed));
    }

    // Then the names: every one a channel or a derived channel of the file.
    std::map<std::string, int> indexByIdentifier;
    // Every taken line is indexed before any formula is resolved, so a formula may use a derived
    // channel defined further down.
    for (std::size_t i = 0; i < lines.size(); ++i)
        indexByIdentifier[lines[i].channel.identifier] = static_cast<int>(i);
    std::vector<std::string> reasons(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const auto& [name, column] : lines[i].names) {
            if (const auto channel = channelByIdentifier.find(name);
                channel != channelByIdentifier.end()) {
                lines[i].channel.inputs.push_back({false, channel->second, name});
            } else if (const auto other = indexByIdentifier.find(name);
                       other != indexByIdentifier.end()) {
                lines[i].channel.inputs.push_back({true, other->second, name});
            } else if (reasons[i].empty()) {
                reasons[i] =
                    "unknown name " + inQuotes(name) + " at column " + std::to_string(column);
                // A channel's name in other letters or characters ("D", "Health_2_...").
                const std::string meant = identifierName(name);
                if (meant != name &&
                    (channelByIdentifier.contains(meant) || indexByIdentifier.contains(meant)))
                    reasons[i] += "; write it " + inQuotes(meant);
            }
        }
    }

    // Cycles: a line that reaches itself through its derived inputs.
    const std::size_t n = lines.size();
    // reaches[i][j] means line i depends on line j through derived inputs. The triple loop below
    // takes the transitive closure; k has to be the outer loop for it to be complete, and n is at
    // most 64.
    std::vector<std::vector<bool>> reaches(n, std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i) {
        for (const DerivedInput& input : lines[i].channel.inputs)
            if (input.derived) reaches[i][input.index] = true;
    }
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i)
            if (reaches[i][k])
                for (std::size_t j = 0; j < n; ++j)
                    if (reaches[k][j]) reaches[i][j] = true;
    // A line on a cycle reaches itself. Its members are all the lines that reach it and that it
    // reaches. A line that already has a reason keeps it.
    for (std::size_t i = 0; i < n; ++i) {
        if (!reasons[i].empty() || !reaches[i][i]) continue;
        std::string members;
        for (std::size_t j = 0; j < n; ++j) {
            if (reaches[i][j] && reaches[j][i]) {
                if (!members.empty()) members += ", ";
                members += inQuotes(lines[j].channel.name);
            }
        }
        reasons[i] = "a cycle between the derived channels " + members;
    }
    // A line whose derived input is left out is left out too, however deep.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!reasons[i].empty()) continue;
            for (const DerivedInput& input : lines[i].channel.inputs) {
                if (input.derived && !reasons[input.index].empty()) {
                    reasons[i] = "its input " + inQuotes(input.identifier) + " (line " +
                                 std::to_string(lines[input.index].channel.line) + ") is left out";
                    changed = true;
                    break;
                }
            }
        }
    }

    DerivedFile file;
    // This maps positions in `lines` to positions in file.channels. The pass above leaves kept
    // channels with only kept derived inputs, so no -1 is stored.
    std::vector<int> newIndex(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        if (!reasons[i].empty()) {
            ignored.push_back({lines[i].channel.line, std::move(reasons[i])});
            continue;
        }
        newIndex[i] = static_cast<int>(file.channels.size());
        file.channels.push_back(std::move(lines[i].channel));
    }
    for (DerivedChannel& channel : file.channels) {
        for (DerivedInput& input : channel.inputs)
            if (input.derived) input.index = newIndex[input.index];
    }
    // Reasons from the first pass and from the later passes interleave. Each line adds at most one
    // entry, so sorting by line gives a single order.
    std::sort(ignored.begin(), ignored.end(),
              [](const auto& a, const auto& b) { return a.line < b.line; });
    file.ignored = std::move(ignored);

    // Inputs first: each round takes the channels whose derived inputs are taken.
    std::vector<bool> placed(file.channels.size(), false);
    // Each sweep places every channel whose derived inputs are placed, including those placed
    // earlier in the same sweep. Cycles are already removed, so every channel ends up in `order`.
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < file.channels.size(); ++i) {
            if (placed[i]) continue;
            bool ready = true;
            for (const DerivedInput& input : file.channels[i].inputs)
                ready = ready && (!input.derived || placed[input.index]);
            if (!ready) continue;
            placed[i] = true;
            progress = true;
            file.order.push_back(static_cast<int>(i));
        }
    }
    return file;
}

DerivedFile readDerivedFile(const std::filesystem::path& path) {
    const WholeInput input = readWholeInput(path);
    // A file that cannot be read gives no channels, no order and only the error.
    if (!input.ok()) {
        DerivedFile file;
        file.error = input.error;
        return file;
    }
    return parseDerived(input.text);
}

std::string ignoredLinesText(const DerivedFile& file, std::string_view fileName) {
    if (file.ignored.empty()) return {};
    const std::size_t count = file.ignored.size();
    std::string text(fileName);
    // The count covers every ignored line, but only the first line's number and reason are given.
    text += ": " + std::to_string(count) + (count == 1 ? " line" : " lines") +
            " left out, the first is line " + std::to_string(file.ignored.front().line) + ": " +
            file.ignored.front().reason;
    return text;
}

}  // namespace quorvat::derived
