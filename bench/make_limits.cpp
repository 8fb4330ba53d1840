// make_limits: writes a limits file that a capture keeps within, as the
// limits of a pass without trouble would be: for each channel, amber at the
// lowest and highest value the capture's records give, and red a hundredth of
// that range beyond. Every value is green, and each is compared with limits
// its field's raw values can cross, unless the capture spans the field's
// whole range.
//
//   make_limits CAPTURE.kss OUT.ini
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "decode/channel_catalogue.h"
#include "ingest/hk_reception.h"
#include "ingest/kiss_reader.h"

namespace {

/// The lowest and highest value of each channel over the records it is handed.
class ValueRanges : public sorvane::ingest::RecordSink {
  public:
    ValueRanges() {
        m_low.fill(std::numeric_limits<double>::infinity());
        m_high.fill(-std::numeric_limits<double>::infinity());
    }
    void OnRecord(const sorvane::ingest::HkReception& reception) override {
        for (std::size_t channel = 0; channel < m_low.size(); ++channel) {
            const double value = reception.record.values[channel];
            if (std::isnan(value)) continue;
            m_low[channel] = std::min(m_low[channel], value);
            m_high[channel] = std::max(m_high[channel], value);
        }
    }
    double Low(std::size_t channel) const { return m_low[channel]; }
    double High(std::size_t channel) const { return m_high[channel]; }

  private:
    std::array<double, sorvane::decode::kChannelCount> m_low{};
    std::array<double, sorvane::decode::kChannelCount> m_high{};
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: make_limits CAPTURE.kss OUT.ini\n", stderr);
        return 2;
    }
    sorvane::ingest::DecoderState state;
    ValueRanges ranges;
    sorvane::ingest::ReadOptions options;
    options.writeSideFile = false;
    options.records = &ranges;
    if (const auto error = sorvane::ingest::ReadKissFile(state, argv[1], nullptr, options)) {
        std::fprintf(stderr, "make_limits: %s\n", error->Message().c_str());
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "make_limits: cannot write %s\n", argv[2]);
        return 1;
    }
    for (std::size_t channel = 0; channel < sorvane::decode::kChannelCount; ++channel) {
        const double low = ranges.Low(channel);
        const double high = ranges.High(channel);
        if (low > high) continue;  // no record gave this channel
        const double margin = std::max((high - low) / 100, 1e-9);
        std::fprintf(out, "%zu = %.17g, %.17g, %.17g, %.17g, %zu\n", channel, low - margin, low,
                     high, high + margin, channel % 3 + 1);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
