// Frames to a SiDS telemetry server: one HTTP POST per frame over a
// keep-alive connection (libcurl), against the system's CA store for https.
// Transfers run on libcurl's multi interface so that a stop ends one at
// once, in whichever phase (connection, TLS handshake, answer) it is.
#pragma once

#include <memory>
#include <optional>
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
    /// failure: Wait ("no answer within 10 s" when the server is silent).
    std::vector<Outcome> Deliver(std::span<const ShareItem> items,
                                 const std::atomic<bool>& stop) override;

  private:
    /// Loads libcurl and prepares the transfer: on the sender's thread, at
    /// the first post, so that starting a run never waits for it.
    void SetUp();
    /// The outcome of one POST; none when `stop` was set before it ended.
    std::optional<Outcome> Post(const ShareItem& item, const std::atomic<bool>& stop);

    std::string m_url;
    bool m_setUp = false;
    void* m_curl = nullptr;     ///< CURL*, one transfer at a time
    void* m_multi = nullptr;    ///< CURLM*, keeps the connection alive across posts
    void* m_headers = nullptr;  ///< curl_slist*
    std::string m_answer;
};

}  // namespace sorvane::share
