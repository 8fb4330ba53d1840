// Texts on how a batch went.
#include "view/batch_status.h"

namespace sorvane::view {

std::string FilesReadText(std::size_t completed, std::size_t total) {
    return "(" + std::to_string(completed) + " of " + std::to_string(total) + " files read)";
}

std::string KeptRecordsText(const decode::RecordStore& store, int frameType) {
    const std::int64_t counted = store.Count(frameType).Number();
    if (counted <= decode::kTableCapacity) return {};
    return "type " + std::to_string(frameType) + ": " + std::to_string(counted) +
           " records, the first " + std::to_string(decode::kTableCapacity) + " are kept";
}

std::string KeptRecordsSummary(const decode::RecordStore& store) {
    std::string summary;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        const std::string text = KeptRecordsText(store, type);
        if (text.empty()) continue;
        if (!summary.empty()) summary += "; ";
        summary += text;
    }
    return summary;
}

}  // namespace sorvane::view
