/*
 * Reduces a picture to an 8-bit indexed one. Every pixel is forced opaque and counted in a colour
 * histogram, and pixels equal to the optional transparent key are set aside for palette index 0.
 * When the distinct opaque colours fit in the slots left, they become the palette exactly, sorted
 * by value. Otherwise median cut splits the weighted colours into boxes whose averages form the
 * palette, and each histogram colour is mapped once to its nearest entry. A second pass over the
 * pixels writes indexes through that colour-to-index map.
 */
#include "quantize.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace nconvert {

namespace {

// One distinct opaque colour and the number of pixels that have it; the count weights both the
// split point and the average.
struct ColorCount {
    QRgb color;
    qint64 count;
};

// Axis 0 is red and 1 is green; any other value reads blue.
int channel(QRgb c, int axis) {
    return axis == 0 ? qRed(c) : axis == 1 ? qGreen(c) : qBlue(c);
}

// A set of colours and its per-channel bounds; low and high hold only after updateBounds, which
// must run again whenever colors changes.
struct Box {
    std::vector<ColorCount> colors;
    std::array<int, 3> low{};
    std::array<int, 3> high{};

    // With no colours, low stays at 255 and high at 0.
    void updateBounds() {
        low = {255, 255, 255};
        high = {0, 0, 0};
        for (const ColorCount& cc : colors) {
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], channel(cc.color, axis));
                high[axis] = std::max(high[axis], channel(cc.color, axis));
            }
        }
    }
    // On equal spread the lower axis wins, so red beats green and green beats blue.
    int widestAxis() const {
        int best = 0;
        for (int axis = 1; axis < 3; ++axis) {
            if (high[axis] - low[axis] > high[best] - low[best]) best = axis;
        }
        return best;
    }
    int range() const { return high[widestAxis()] - low[widestAxis()]; }
    // Pixel-weighted mean, rounded to nearest: red 10 with count 3 and red 20 with count 1 give
    // (30 + 20) / 4 = 12.5, which becomes 13.
    QRgb average() const {
        std::array<double, 3> sum{};
        double total = 0;
        for (const ColorCount& cc : colors) {
            for (int axis = 0; axis < 3; ++axis)
                sum[axis] += double(channel(cc.color, axis)) * cc.count;
            total += cc.count;
        }
        auto mean = [&](int axis) { return int(sum[axis] / total + 0.5); };
        return qRgb(mean(0), mean(1), mean(2));
    }
};

// Splits until there are paletteSize boxes or none holds two colours, so the palette can come back
// shorter than asked.
std::vector<QRgb> medianCut(std::vector<ColorCount> colors, int paletteSize) {
    std::vector<Box> boxes;
    boxes.push_back(Box{std::move(colors), {}, {}});
    boxes.back().updateBounds();
    while (int(boxes.size()) < paletteSize) {
        // Split the box with the widest spread that still holds two colours.
        int pick = -1;
        for (int i = 0; i < int(boxes.size()); ++i) {
            if (boxes[i].colors.size() < 2) continue;
            if (pick < 0 || boxes[i].range() > boxes[pick].range()) pick = i;
        }
        // Every box holds a single colour, so no further split can add an entry.
        if (pick < 0) break;
        Box& box = boxes[pick];
        const int axis = box.widestAxis();
        // Sorting on the widest axis lets a prefix of the list be the low half along that axis.
        std::sort(box.colors.begin(), box.colors.end(),
                  [axis](const ColorCount& a, const ColorCount& b) {
                      return channel(a.color, axis) < channel(b.color, axis);
                  });
        qint64 total = 0;
        for (const ColorCount& cc : box.colors) total += cc.count;
        qint64 running = 0;
        // The cut is the first index where the weighted prefix reaches half the total: counts
        // 5,1,1,1 (total 8) stop at cut 1, since 5 * 2 >= 8.
        std::size_t cut = 1;
        for (; cut < box.colors.size(); ++cut) {
            running += box.colors[cut - 1].count;
            if (running * 2 >= total) break;
        }
        // The loop can run to the end when the last colour outweighs the rest (counts 1,1,10 leave
        // cut at 3), so clamping keeps both halves non-empty.
        cut = std::clamp<std::size_t>(cut, 1, box.colors.size() - 1);
        Box upper{
            std::vector<ColorCount>(box.colors.begin() + qsizetype(cut), box.colors.end()), {}, {}};
        // The upper half is copied out first; resize then drops it from this box.
        box.colors.resize(cut);
        box.updateBounds();
        upper.updateBounds();
        // push_back may move the vector's storage, so `box` is finished with before this line.
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    palette.reserve(boxes.size());
    for (const Box& box : boxes) palette.push_back(box.average());
    return palette;
}

// Squared RGB distance over the entries from firstOpaque on, so the transparent entry is never
// chosen; ties keep the earlier entry, and the largest sum, 3 * 255 * 255, fits in int.
int nearest(const QList<QRgb>& palette, int firstOpaque, QRgb color) {
    int best = firstOpaque;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = firstOpaque; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(color);
        const int dg = qGreen(palette[i]) - qGreen(color);
        const int db = qBlue(palette[i]) - qBlue(color);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

}  // namespace

QImage quantize(const QImage& source, int maxColors, std::optional<QRgb> transparent) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();
    // The key is made opaque so it compares equal to the opaque-forced pixel values below; its own
    // alpha is ignored.
    const QRgb transparentKey = transparent ? (*transparent | 0xFF000000u) : 0;

    QHash<QRgb, qint64> histogram;
    bool hasTransparent = false;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // Setting the alpha byte makes equal RGB values one histogram key.
            const QRgb c = line[x] | 0xFF000000u;
            if (transparent && c == transparentKey) {
                hasTransparent = true;
                continue;
            }
            ++histogram[c];
        }
    }

    // Palette: the transparent entry first, the opaque colours after it.
    QList<QRgb> palette;
    // The transparent entry, alpha 0, is added only when some pixel matched the key, so index 0 is
    // that colour only then.
    if (hasTransparent) palette << (transparentKey & 0x00FFFFFFu);
    const int firstOpaque = int(palette.size());
    // At least one opaque slot remains: maxColors 2 with a transparent entry leaves 1.
    const int opaqueSlots = std::max(1, maxColors - firstOpaque);

    QHash<QRgb, int> indexOf;
    if (histogram.size() <= opaqueSlots) {
        std::vector<QRgb> colors(histogram.keyBegin(), histogram.keyEnd());
        // Sorting gives a palette order that does not depend on hash iteration order.
        std::sort(colors.begin(), colors.end());
        for (QRgb c : colors) {
            indexOf.insert(c, int(palette.size()));
            palette << c;
        }
    } else {
        std::vector<ColorCount> colors;
        colors.reserve(histogram.size());
        for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
            colors.push_back({it.key(), it.value()});
        for (QRgb c : medianCut(std::move(colors), opaqueSlots)) palette << c;
        // Each distinct colour is matched once here rather than once per pixel.
        for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
            indexOf.insert(it.key(), nearest(palette, firstOpaque, it.key()));
        }
    }

    QImage out(width, height, QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* line = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const QRgb c = in[x] | 0xFF000000u;
            // Every non-key pixel was counted above, so its colour is always in indexOf.
            line[x] = (hasTransparent && c == transparentKey) ? 0 : uchar(indexOf.value(c));
        }
    }
    return out;
}

}  // namespace nconvert
