// Texts on how a batch went.
#include "view/batch_status.h"

#include <vector>

namespace sorvane::view {

std::string FilesReadText(std::size_t completed, std::size_t total) {
    return "(" + std::to_string(completed) + " of " + std::to_string(total) + " files read)";
}

std::string KeptRecordsText(const decode::RecordStore& store, int frameType) {
    // Number() is the full count of records seen for the type, which can exceed what the table
    // keeps; a count equal to kTableCapacity still means every record was kept, so the text is
    // empty.
    const std::int64_t counted = store.Count(frameType).Number();
    if (counted <= decode::kTableCapacity) return {};
    return "type " + std::to_string(frameType) + ": " + std::to_string(counted) +
           " records, the first " + std::to_string(decode::kTableCapacity) + " are kept";
}

std::string KeptRecordsSummary(const decode::RecordStore& store) {
    std::vector<int> overfull;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        if (store.Count(type).Number() > decode::kTableCapacity) overfull.push_back(type);
    }
    // Exactly one overfull type reuses the single-table wording; with none, the loop below adds
    // nothing and the empty summary is returned.
    if (overfull.size() == 1) return KeptRecordsText(store, overfull.front());
    std::string summary;
    for (const int type : overfull) {
        // The separator goes only between entries, so two overfull types read "type 1: 8066
        // records, type 3: 8143 records" before the closing clause.
        if (!summary.empty()) summary += ", ";
        summary += "type " + std::to_string(type) + ": " +
                   std::to_string(store.Count(type).Number()) + " records";
    }
    if (!summary.empty()) {
        summary += "; the first " + std::to_string(decode::kTableCapacity) + " of each are kept";
    }
    return summary;
}

std::string NotKeptText(std::int64_t position) {
    return "record #" + std::to_string(position) +
           " is not kept here: the window keeps the first " +
           std::to_string(decode::kTableCapacity) + " of each type; Archive > Trends has them all";
}

}  // namespace sorvane::view
