// Colour key and palette reduction of the image converter.
#include "palette.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace sorvane::nconvert {

namespace {

/// One distinct colour of the image and how many pixels have it.
struct Weighted {
    QRgb colour = 0;
    // 64-bit because a colour's pixel count, and the channel-times-count sums in MeanColour, can
    // pass the range of int on large images.
    std::int64_t count = 0;
};

constexpr int kChannels = 4;  // red, green, blue, alpha

// Channel indices 0 to 2 give red, green and blue; any other index gives alpha.
int Channel(QRgb colour, int channel) {
    switch (channel) {
        case 0:
            return qRed(colour);
        case 1:
            return qGreen(colour);
        case 2:
            return qBlue(colour);
        default:
            return qAlpha(colour);
    }
}

/// A box of median cut: a set of colours and the channel along which they spread most.
struct Box {
    std::vector<Weighted> colours;
    int widestChannel = 0;
    int range = 0;  ///< spread of the widest channel, 0 to 255
};

// For each channel, finds the spread between the lowest and highest value, and keeps the channel
// with the largest spread. Because the test is strict, a tie keeps the earlier channel. Example:
// (10,200,50,255) and (30,100,50,255) give a red spread of 20 and a green spread of 100, so green
// wins with range 100. An empty or single-colour box keeps channel 0 with range 0.
Box MakeBox(std::vector<Weighted> colours) {
    Box box{std::move(colours), 0, 0};
    for (int channel = 0; channel < kChannels; ++channel) {
        int low = 255;
        int high = 0;
        for (const Weighted& entry : box.colours) {
            low = std::min(low, Channel(entry.colour, channel));
            high = std::max(high, Channel(entry.colour, channel));
        }
        if (high - low > box.range) {
            box.range = high - low;
            box.widestChannel = channel;
        }
    }
    return box;
}

/// The pixel-weighted mean colour of a box.
QRgb MeanColour(const Box& box) {
    std::array<std::int64_t, kChannels> sums{};
    std::int64_t total = 0;
    for (const Weighted& entry : box.colours) {
        for (int channel = 0; channel < kChannels; ++channel) {
            sums[channel] += Channel(entry.colour, channel) * entry.count;
        }
        total += entry.count;
    }
    std::array<int, kChannels> mean{};
    for (int channel = 0; channel < kChannels; ++channel) {
        // Adding total/2 rounds to the nearest value. Example: red 10 on 3 pixels and 11 on 1
        // pixel gives (41+2)/4 = 10. Every box from MedianCut holds a colour with a positive
        // count, so total is never zero.
        mean[channel] = static_cast<int>((sums[channel] + total / 2) / total);
    }
    return qRgba(mean[0], mean[1], mean[2], mean[3]);
}

/// Median cut: splits the colours into at most `target` boxes at the weighted
/// median of the widest channel of the widest box; one colour per box.
std::vector<QRgb> MedianCut(std::vector<Weighted> colours, int target) {
    // Returns an empty palette for no colours or a target below one.
    if (colours.empty() || target < 1) return {};
    std::vector<Box> boxes;
    boxes.push_back(MakeBox(std::move(colours)));
    while (static_cast<int>(boxes.size()) < target) {
        auto widest = boxes.end();
        for (auto it = boxes.begin(); it != boxes.end(); ++it) {
            // Only boxes of several colours can be split. Their colours are distinct, so their
            // range is above zero; on a tie, the earliest box wins.
            if (it->colours.size() > 1 && (widest == boxes.end() || it->range > widest->range)) {
                widest = it;
            }
        }
        if (widest == boxes.end()) break;  // every box holds a single colour

        std::vector<Weighted> part = std::move(widest->colours);
        const int channel = widest->widestChannel;
        std::sort(part.begin(), part.end(), [channel](const Weighted& a, const Weighted& b) {
            return Channel(a.colour, channel) < Channel(b.colour, channel);
        });
        std::int64_t total = 0;
        for (const Weighted& entry : part) total += entry.count;
        // Grows the lower part until it holds at least half the pixels, while keeping at least one
        // colour on each side. Example: counts 1,1,6 split after the second colour, giving {1,1}
        // and {6}. Counts 6,1,1 split after the first, giving {6} and {1,1}.
        std::size_t split = 1;
        for (std::int64_t below = part.front().count; split + 1 < part.size() && below * 2 < total;
             ++split) {
            below += part[split].count;
        }
        std::vector<Weighted> upper(part.begin() + static_cast<std::ptrdiff_t>(split), part.end());
        part.resize(split);
        *widest = MakeBox(std::move(part));
        boxes.push_back(MakeBox(std::move(upper)));
    }
    std::vector<QRgb> palette;
    palette.reserve(boxes.size());
    for (const Box& box : boxes) palette.push_back(MeanColour(box));
    return palette;
}

/// Index of the table entry nearest to `colour`, searching from `first` on.
int NearestEntry(QRgb colour, const QList<QRgb>& table, int first) {
    // Uses squared distance over all four channels, at most 4·255² and so within int. Because the
    // test is strict, ties go to the lowest index.
    int best = first;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = first; i < table.size(); ++i) {
        int distance = 0;
        for (int channel = 0; channel < kChannels; ++channel) {
            const int d = Channel(colour, channel) - Channel(table[i], channel);
            distance += d * d;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

}  // namespace

// Matching ignores alpha, so a key-coloured pixel of any alpha becomes fully transparent while its
// RGB is kept.
QImage MakeKeyTransparent(const QImage& image, ColourKey key) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = qRgba(key.red, key.green, key.blue, 0);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if (qRed(line[x]) == key.red && qGreen(line[x]) == key.green &&
                qBlue(line[x]) == key.blue) {
                line[x] = transparent;
            }
        }
    }
    return result;
}

QImage ReduceColours(const QImage& image, int maxColours) {
    if (image.isNull()) return {};
    // The clamp keeps every index within one byte and leaves room for at least two entries.
    maxColours = std::clamp(maxColours, 2, 256);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);

    QHash<QRgb, std::int64_t> counts;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) ++counts[line[x]];
    }
    std::vector<Weighted> distinct;
    distinct.reserve(static_cast<std::size_t>(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        distinct.push_back({it.key(), it.value()});
    // A fixed order keeps the colour table the same from run to run.
    std::sort(distinct.begin(), distinct.end(),
              [](const Weighted& a, const Weighted& b) { return a.colour < b.colour; });

    QList<QRgb> table;
    QHash<QRgb, int> indexOf;
    // With few enough colours, the table is the distinct colours in sorted order, and each maps to
    // itself exactly.
    if (static_cast<int>(distinct.size()) <= maxColours) {
        for (const Weighted& entry : distinct) {
            indexOf.insert(entry.colour, static_cast<int>(table.size()));
            table.push_back(entry.colour);
        }
    } else {
        // All fully transparent pixels share the first entry (their most common
        // colour); the visible ones share the rest.
        Weighted clear;
        std::vector<Weighted> visible;
        for (const Weighted& entry : distinct) {
            if (qAlpha(entry.colour) != 0) {
                visible.push_back(entry);
            } else if (entry.count > clear.count) {
                clear = entry;
            }
        }
        const int firstVisible = clear.count > 0 ? 1 : 0;
        if (firstVisible == 1) table.push_back(clear.colour);
        // The target leaves room for the transparent entry, so the table never exceeds maxColours.
        for (QRgb colour : MedianCut(std::move(visible), maxColours - firstVisible)) {
            table.push_back(colour);
        }
        for (const Weighted& entry : distinct) {
            // Every alpha-0 colour goes to entry 0, which holds the transparent colour whenever
            // one exists. Visible colours search only from firstVisible, so they never land on it.
            indexOf.insert(entry.colour, qAlpha(entry.colour) == 0
                                             ? 0
                                             : NearestEntry(entry.colour, table, firstVisible));
        }
    }

    QImage indexed(argb.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* target = indexed.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            // Every pixel's colour was counted and entered in indexOf, so the default of 0 from
            // value() is not reached.
            target[x] = static_cast<uchar>(indexOf.value(source[x]));
        }
    }
    return indexed;
}

}  // namespace sorvane::nconvert
