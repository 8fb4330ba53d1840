// Texts on what a batch read.
#include "ingest/batch_summary.h"

#include "decode/channel_catalogue.h"

namespace sorvane::ingest {

std::string RecordCountsText(const ReadStats& stats, const decode::RecordStore& store) {
    std::string text = std::to_string(stats.receivedFrames) + " frames, " +
                       std::to_string(stats.timestampFrames) + " timestamps; records:";
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        text += " type " + std::to_string(type) + ' ' + std::to_string(store.Count(type).Number());
        // A comma goes between the types but not after the last one.
        if (type < decode::kFrameTypeCount) text += ',';
    }
    return text;
}

std::string FramingCountsText(const ReadStats& stats) {
    return "skipped frames " + std::to_string(stats.skippedFrames) + ", framing anomalies " +
           std::to_string(stats.anomalies) + ", unfinished frames " +
           std::to_string(stats.droppedPartial);
}

std::string WrongFormHint(const ReadStats& stats, const decode::RecordStore& store,
                          KissFraming framing, std::string_view howToRead) {
    // A hint is given only for the capture form with at least one received frame. A single record
    // of any type means the form was right.
    if (framing != KissFraming::Capture || stats.receivedFrames == 0) return {};
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        if (store.Count(type).Number() > 0) return {};
    }
    // At least half must look alike. With 10 received frames, 5 lookalikes give the hint (10 < 10
    // is false) and 4 do not (8 < 10). No lookalikes at all never gives it.
    if (stats.standardLookalikes == 0 || 2 * stats.standardLookalikes < stats.receivedFrames)
        return {};
    return std::to_string(stats.standardLookalikes) + " of " +
           std::to_string(stats.receivedFrames) +
           " frames look like standard KISS; read them with " + std::string(howToRead);
}

}  // namespace sorvane::ingest
