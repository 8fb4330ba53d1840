// Frames to a SiDS telemetry server: one HTTP POST per frame over a
// keep-alive connection (libcurl), against the system's CA store for https.
#pragma once

#include <memory>
#include <string>

#include "share/transport.h"

namespace sorvane::share {

/// Bytes of a server's answer that are read; the rest is not waited for.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

class SidsTransport final : public Transport {
  public:
    /// `url` as ParseSidsUrl accepted it. The CA store is the system's;
    /// the environment variable SSL_CERT_FILE names another bundle.
    explicit SidsTransport(std::string url);
    ~SidsTransport() override;

    /// 2xx: Delivered. 3xx and 4xx: Rejected with the status and the first
    /// line of the answer. 5xx, no connection, no answer within 10 s, a TLS
    /// failure: Wait.
    std::vector<Outcome> Deliver(std::span<const ShareItem> items,
                                 const std::atomic<bool>& stop) override;

  private:
    Outcome Post(const ShareItem& item);

    std::string m_url;
    void* m_curl = nullptr;     ///< CURL*, kept across posts for the keep-alive connection
    void* m_headers = nullptr;  ///< curl_slist*
    std::string m_answer;
};

}  // namespace sorvane::share
