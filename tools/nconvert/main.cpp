// nconvert: turns a picture into an indexed PNG of at most N colours beside
// it, optionally with one colour transparent, and optionally deletes the input.
//
//   nconvert -out png [-transpcolor R G B] [-colors N] [-quiet] [-D] <input>
//
// Options may come in any order; the input is the last argument. Errors go to
// standard error as one line, with a non-zero exit code.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "quantize.h"
#include "screenshot.h"

namespace {

// Exit code 2 marks a bad command line, 1 marks a failure to read, write or delete, and main
// returns 0 on success.
constexpr int BadArguments = 2;
constexpr int CannotConvert = 1;

// The defaults are a palette of up to 256 colours with no transparent colour, the input kept and a
// summary line printed.
struct Options {
    int colors = 256;
    std::optional<QRgb> transparent;
    bool quiet = false;
    bool deleteInput = false;
    QString input;
};

// The message goes to standard error as one line prefixed "nconvert: ", and the code is returned
// so that callers can write return fail(...).
int fail(int code, const QString& message) {
    std::fprintf(stderr, "nconvert: %s\n", message.toLocal8Bit().constData());
    return code;
}

// Returns nullopt for non-numeric text or a value outside the inclusive range; for example, "300"
// with 0..255 fails.
std::optional<int> number(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

// Returns an error text, or an empty string when the arguments are good.
QString parse(const QStringList& args, Options& options) {
    if (args.isEmpty()) return QStringLiteral("no input file given");
    const QStringList knownOptions{"-out", "-transpcolor", "-colors", "-quiet", "-D"};
    options.input = args.last();
    // Catches a command line whose last word is an option, such as "-out png -quiet", where no
    // input was given.
    if (knownOptions.contains(options.input)) return QStringLiteral("no input file given");
    bool outGiven = false;
    // end is the input's index, so option values can never consume the input. For example, "-out
    // png" makes "png" the input, and -out then lacks a value.
    const qsizetype end = args.size() - 1;
    for (qsizetype i = 0; i < end; ++i) {
        const QString& arg = args[i];
        // needs(count) checks that count values sit before the input; for "-colors 16 in.bmp", end
        // is 2 and 0 + 1 < 2 holds.
        auto needs = [&](qsizetype count) { return i + count < end; };
        if (arg == "-out") {
            if (!needs(1)) return QStringLiteral("-out needs a format");
            // The format is compared case-insensitively, so "PNG" is accepted.
            if (args[++i].compare("png", Qt::CaseInsensitive) != 0) {
                return QStringLiteral("unsupported output format \"%1\"").arg(args[i]);
            }
            outGiven = true;
        } else if (arg == "-transpcolor") {
            if (!needs(3)) return QStringLiteral("-transpcolor needs three values from 0 to 255");
            const auto r = number(args[i + 1], 0, 255);
            const auto g = number(args[i + 2], 0, 255);
            const auto b = number(args[i + 3], 0, 255);
            if (!r || !g || !b)
                return QStringLiteral("-transpcolor needs three values from 0 to 255");
            // If -transpcolor is repeated, the last one wins; the same holds for -colors.
            options.transparent = qRgb(*r, *g, *b);
            i += 3;
        } else if (arg == "-colors") {
            const auto n = needs(1) ? number(args[i + 1], 2, 256) : std::nullopt;
            if (!n) return QStringLiteral("-colors needs a number from 2 to 256");
            options.colors = *n;
            ++i;
        } else if (arg == "-quiet") {
            options.quiet = true;
        } else if (arg == "-D") {
            options.deleteInput = true;
        } else {
            return QStringLiteral("unknown option \"%1\"").arg(arg);
        }
    }
    // -out png is required even though png is the only format accepted.
    if (!outGiven) return QStringLiteral("-out png is required");
    return {};
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Options options;
    // mid(1) drops the program name.
    const QString error = parse(app.arguments().mid(1), options);
    if (!error.isEmpty()) return fail(BadArguments, error);

    QImageReader reader(options.input);
    const QImage source = reader.read();
    if (source.isNull()) {
        return fail(CannotConvert,
                    QStringLiteral("cannot read %1: %2").arg(options.input, reader.errorString()));
    }

    // If the PNG path equals the input, writing would overwrite the source, so the conversion
    // stops here.
    const QString output = quorvat::pngPathFor(options.input);
    if (output == options.input) {
        return fail(CannotConvert,
                    QStringLiteral("%1 is already the output file").arg(options.input));
    }
    const QImage indexed = nconvert::quantize(source, options.colors, options.transparent);

    QString why;
    // saveImage fills why with the reason when the write fails.
    if (!quorvat::saveImage(indexed, output, "png", &why)) {
        return fail(CannotConvert, QStringLiteral("cannot write %1: %2").arg(output, why));
    }

    // The input is deleted only after the PNG was written; if deletion fails, the output stays and
    // the message says so.
    if (options.deleteInput && !QFile::remove(options.input)) {
        return fail(CannotConvert,
                    QStringLiteral("wrote %1 but cannot delete %2").arg(output, options.input));
    }
    // The count printed is the indexed image's palette size, which may be below the requested N.
    if (!options.quiet) {
        std::printf("nconvert: wrote %s (%lld colours)\n", output.toLocal8Bit().constData(),
                    static_cast<long long>(indexed.colorCount()));
    }
    return 0;
}
