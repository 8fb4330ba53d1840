// libFuzzer target of the capture reader and the HK frame decoder: reads the
// input as a capture twice into one decoder state in its start-up condition
// (the tables keep their records across loads, as in the window), then in
// blocks of a size taken from the input, then as a standard KISS stream whole
// and in blocks, and checks what must hold after any input, however damaged:
// reading in blocks changes nothing, and a standard stream never ends early.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ingest/decoder_state.h"
#include "ingest/kiss_reader.h"

namespace {

using namespace sorvane;

constexpr std::int16_t kLastBufferPosition = decode::kFrameBufferSize - 1;  // 512
/// "2255/255/255 255:255:255": year 2000 + byte, five bytes of up to three digits.
constexpr std::size_t kMaxHkTimeLength = 24;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "capture_fuzzer: invariant broken: %s\n", what);
    std::abort();
}

void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

/// Formats every line as the window's listing does and checks its shape.
class CheckingListing final : public ingest::DebugSink {
  public:
    void AppendFrame(std::int16_t frameLength, std::span<const std::uint8_t> payload) override {
        Check(frameLength >= 0 && frameLength <= kLastBufferPosition, "listed frame length");
        const std::size_t expectedPayload =
            frameLength >= ingest::kPayloadStart
                ? static_cast<std::size_t>(frameLength - ingest::kPayloadStart + 1)
                : 0;
        Check(payload.size() == expectedPayload, "listed payload length");
        ingest::FormatDebugLine(frameLength, payload, m_line);
        // Three length digits (at most 512), " | ", three chars per byte, CR LF.
        Check(m_line.size() == 3 + 3 + 3 * payload.size() + 2, "debug line length");
        Check(m_line.ends_with("\r\n"), "debug line end");
        ++lines;
        hash = hash * 0x100000001B3ULL ^ std::hash<std::string_view>{}(m_line);
        payloadBytes += payload.size();
    }

    std::uint64_t lines = 0;
    std::uint64_t payloadBytes = 0;  ///< payload bytes of the listed frames
    std::uint64_t hash = 0;          ///< of the whole listing, line by line

  private:
    std::string m_line;
};

/// Counts the bytes that would go to the side file.
class CountingPayloads final : public ingest::PayloadSink {
  public:
    std::optional<std::string> Write(std::span<const std::uint8_t> bytes) override {
        written += bytes.size();
        return std::nullopt;
    }
    std::uint64_t written = 0;
};

struct PassResult {
    bool completed = false;
    std::uint64_t lines = 0;
    std::uint64_t payloadBytes = 0;
    std::uint64_t listingHash = 0;
    std::int64_t counts[decode::kFrameTypeCount] = {};
};

/// Every value of the positions 1 to `upTo` of each table is finite, and the
/// record texts are short. Positions beyond hold their start-up values: a load
/// writes only the positions 1 to min(count, 1000).
void CheckTables(const ingest::DecoderState& state, const int (&upTo)[decode::kFrameTypeCount]) {
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        const auto& table = state.Store.Table(type);
        Check(state.Store.Count(type).Stored() <= upTo[type - 1], "count within checked range");
        for (int position = 1; position <= upTo[type - 1]; ++position) {
            const decode::HkRecord* record = table.At(position);
            Check(record != nullptr, "table position 1 to 1000 reachable");
            bool finite = true;
            for (const double value : record->Values) finite = finite && std::isfinite(value);
            Check(finite, "finite value");
            Check(record->RxTime.size() <= ingest::kMaxTimestampLength, "RxTime length");
            Check(record->HkTime.size() <= kMaxHkTimeLength, "HkTime length");
        }
        Check(table.At(0) == nullptr && table.At(decode::kTableCapacity + 1) == nullptr,
              "table positions outside 1 to 1000 refused");
    }
}

/// Puts a state back into its start-up condition: what a newly built
/// DecoderState holds. Only the positions 1 to `written` of each table can
/// differ from it. Building a new state for every input would cost four
/// tables of 1000 records each time and slow the fuzzer tenfold.
void RestoreStartUp(ingest::DecoderState& state, const int (&written)[decode::kFrameTypeCount]) {
    state.FrameBuffer.fill(0);
    state.FrameLength = 0;
    state.RxTimestamp.clear();
    state.InputPath.clear();
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        for (int position = 1; position <= written[type - 1]; ++position) {
            *state.Store.Table(type).At(position) = decode::HkRecord{};
        }
        // Counts 1 to 3 have no value until the first open command; count 4 is 0.
        state.Store.Count(type) = type < decode::kFrameTypeCount ? decode::RecordCount::Unset()
                                                                 : decode::RecordCount::Zero();
    }
}

/// One load of the input in `framing`, fed in blocks of `blockSize` (0:
/// whole); `written` grows to the table positions it wrote.
PassResult RunPass(ingest::DecoderState& state, ingest::KissFraming framing,
                   std::span<const std::uint8_t> capture, std::size_t blockSize,
                   int (&written)[decode::kFrameTypeCount]) {
    CheckingListing listing;
    CountingPayloads payloads;
    ingest::ReadStats stats;
    const std::int16_t lengthBefore = state.FrameLength;  // a reading without frames keeps it
    const auto error =
        ingest::ProcessStream(state, framing, capture, &listing, &payloads, &stats, blockSize);
    if (framing == ingest::KissFraming::Standard) {
        Check(!error, "a standard stream is read to its end");
        Check(stats.standardLookalikes == 0, "lookalikes are counted in the capture form only");
    }

    Check(state.FrameLength >= -1 && state.FrameLength <= 32767, "FrameLength range");
    if (!error) {
        Check((state.FrameLength >= 0 && state.FrameLength <= kLastBufferPosition) ||
                  state.FrameLength == lengthBefore,
              "FrameLength after a completed read");
    } else {
        Check(error->offset.has_value() && *error->offset < capture.size(), "error offset");
        Check(!error->reason.empty(), "error reason");
    }
    Check(state.RxTimestamp.size() <= ingest::kMaxTimestampLength, "RxTimestamp length");
    Check(listing.lines == stats.receivedFrames, "one debug line per received frame");
    Check(payloads.written == listing.payloadBytes, "side file holds the listed payloads");
    Check(stats.hkFrames <= stats.receivedFrames, "HK frames are received frames");
    std::int64_t counted = 0;
    PassResult result;
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        result.counts[type - 1] = state.Store.Count(type).Number();
        Check(result.counts[type - 1] >= 0, "record count not negative");
        counted += result.counts[type - 1];
    }
    Check(static_cast<std::uint64_t>(counted) <= stats.hkFrames, "records come from HK frames");
    for (int type = 1; type <= decode::kFrameTypeCount; ++type) {
        written[type - 1] = std::max(written[type - 1], state.Store.Count(type).Stored());
    }
    CheckTables(state, written);

    result.completed = !error;
    result.lines = listing.lines;
    result.payloadBytes = payloads.written;
    result.listingHash = listing.hash;
    return result;
}

/// The same outcome, listing, side file and counts as an earlier load.
void CheckSame(const PassResult& first, const PassResult& again) {
    Check(first.completed == again.completed, "same outcome on another load");
    Check(first.lines == again.lines && first.listingHash == again.listingHash,
          "same listing on another load");
    Check(first.payloadBytes == again.payloadBytes, "same side file on another load");
    for (int i = 0; i < decode::kFrameTypeCount; ++i) {
        Check(first.counts[i] == again.counts[i], "same record counts on another load");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> capture(data, size);
    static ingest::DecoderState state;  // in its start-up condition between inputs
    int written[decode::kFrameTypeCount] = {};
    // Blocks of 1 to 64 bytes put block borders at every kind of place:
    // inside escapes, right after an FESC, on FENDs.
    const std::size_t blockSize = size > 0 ? 1 + data[size - 1] % 64 : 1;
    constexpr auto kCapture = ingest::KissFraming::Capture;
    constexpr auto kStandard = ingest::KissFraming::Standard;
    try {
        const PassResult first = RunPass(state, kCapture, capture, 0, written);

        // A second load of the same capture: the counts start again at 0, the
        // records of the first load stay until they are overwritten.
        state.Store.ResetCounts();
        CheckSame(first, RunPass(state, kCapture, capture, 0, written));
        state.Store.ResetCounts();
        CheckSame(first, RunPass(state, kCapture, capture, blockSize, written));

        state.Store.ResetCounts();
        const PassResult stream = RunPass(state, kStandard, capture, 0, written);
        state.Store.ResetCounts();
        CheckSame(stream, RunPass(state, kStandard, capture, blockSize, written));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "capture_fuzzer: exception: %s\n", e.what());
        std::abort();
    } catch (...) {
        Fail("unknown exception");
    }
    RestoreStartUp(state, written);
    return 0;
}
