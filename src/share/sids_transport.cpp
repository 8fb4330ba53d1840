// SiDS posts with libcurl.
#include "share/sids_transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "share/client_libraries.h"
#include "share/share_messages.h"

namespace sorvane::share {
namespace {

/// Keeps up to kMaxAnswerBytes of the answer; beyond that the transfer ends
/// (the status line and headers are in by then).
std::size_t KeepAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    // `user` is m_answer, which SetUp installs through CURLOPT_WRITEDATA.
    auto& answer = *static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    // Returning fewer bytes than offered makes libcurl end the transfer with CURLE_WRITE_ERROR.
    // Example: with 65000 bytes kept and a 1000-byte chunk, 536 bytes are appended and 0 is
    // returned.
    if (answer.size() + bytes > kMaxAnswerBytes) {
        answer.append(data, kMaxAnswerBytes - answer.size());
        return 0;
    }
    answer.append(data, bytes);
    return bytes;
}

/// The first line of an answer, printable and at most 200 characters.
std::string FirstLine(const std::string& answer) {
    std::string line;
    for (const char c : answer) {
        // Stops at the first line break or after 200 characters.
        if (c == '\n' || c == '\r' || line.size() >= 200) break;
        // Control characters and DEL become '?', so the reason stays on one printable line. Bytes
        // at or above 0x80 pass through unchanged.
        line += static_cast<unsigned char>(c) < ' ' || c == '\x7f' ? '?' : c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

SidsTransport::SidsTransport(std::string url) : m_url(std::move(url)) {}

void SidsTransport::SetUp() {
    // The flag is set before anything is created, so set-up is tried only once and the destructor
    // frees whatever was made. After a failure, every Post reports Wait through the null check.
    m_setUp = true;
    static std::once_flag once;
    // Global initialisation happens once per process, and cleanup is left to program exit.
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::atexit(curl_global_cleanup);
    });
    CURL* curl = curl_easy_init();
    m_curl = curl;
    m_multi = curl_multi_init();
    if (!curl || !m_multi) return;
    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The same 10 s bounds both the whole transfer and the connection phase.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kAnswerTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kAnswerTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // Only http and https are allowed, including for redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_answer);
    const std::string agent = "sorvane-hk";
    // libcurl copies string options, so the local `agent` may go out of scope.
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    // A non-empty SSL_CERT_FILE replaces the default CA bundle.
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
    }
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
    m_headers = headers;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
}

SidsTransport::~SidsTransport() {
    if (!m_setUp) return;  // libcurl was never needed
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
    curl_slist_free_all(static_cast<curl_slist*>(m_headers));
}

std::optional<Outcome> SidsTransport::Post(const ShareItem& item, const std::atomic<bool>& stop) {
    if (!m_setUp) SetUp();
    auto* curl = static_cast<CURL*>(m_curl);
    auto* multi = static_cast<CURLM*>(m_multi);
    if (!curl || !multi) {
        // The loader's error is used as the reason when there is one; otherwise a general message
        // is.
        const std::string missing = Libcurl().Error();
        return Outcome{Outcome::Kind::Wait,
                       missing.empty() ? std::string("libcurl could not be set up") : missing};
    }
    // The outcome is Rejected rather than Wait, so this item does not hold back the items after
    // it.
    if (!item.station || !item.receivedMs)
        return Outcome{Outcome::Kind::Rejected, "no station or reception time"};
    const std::string form = SidsForm(item);
    // libcurl does not copy CURLOPT_POSTFIELDS; `form` stays alive because the whole transfer ends
    // within this call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    // The buffer lives on the stack, so the option is cleared again after the transfer, before
    // this frame ends.
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    m_answer.clear();
    std::optional<CURLcode> code;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) code = CURLE_FAILED_INIT;
    while (!code) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        // Reads every queued message; CURLMSG_DONE carries the transfer's result code.
        while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE) code = message->data.result;
        }
        if (code) break;
        // Stop is checked between polls. Each poll waits at most kStopLookMs, so a stop is seen
        // within about 50 ms whatever the server does.
        if (stop.load()) break;
        curl_multi_poll(multi, nullptr, 0, kStopLookMs, nullptr);
    }
    // The handle must leave the multi stack before it can be added again for the next post.
    // Removing it mid-transfer abandons that transfer.
    curl_multi_remove_handle(multi, curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (!code) return std::nullopt;  // stopped: the connection is dropped, the frame waits
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (*code == CURLE_OPERATION_TIMEDOUT) {
        return Outcome{Outcome::Kind::Wait,
                       "no answer within " + std::to_string(kAnswerTimeoutSeconds) + " s"};
    }
    // A write error with a status already read means KeepAnswer cut off a long answer, so the
    // status decides the outcome. Any other failure is Wait, with libcurl's detailed text when it
    // gave one.
    if (*code != CURLE_OK && (*code != CURLE_WRITE_ERROR || status == 0)) {
        return Outcome{Outcome::Kind::Wait, *error ? error : curl_easy_strerror(*code)};
    }
    if (status >= 200 && status < 300) return Outcome{Outcome::Kind::Delivered, {}};
    std::string reason = "HTTP " + std::to_string(status);
    if (const std::string line = FirstLine(m_answer); !line.empty()) reason += ": " + line;
    // Example: 404 gives Rejected "HTTP 404: " followed by the answer's first line; 503 gives
    // Wait.
    if (status >= 300 && status < 500) return Outcome{Outcome::Kind::Rejected, reason};
    return Outcome{Outcome::Kind::Wait, reason};
}

std::vector<Outcome> SidsTransport::Deliver(std::span<const ShareItem> items,
                                            const std::atomic<bool>& stop) {
    std::vector<Outcome> outcomes;
    for (const ShareItem& item : items) {
        if (stop.load()) break;
        std::optional<Outcome> outcome = Post(item, stop);
        // No outcome means a stop came mid-post, so that item gets no outcome.
        if (!outcome) break;
        outcomes.push_back(std::move(*outcome));
        // A Wait ends the batch: that item and the ones after it stay for a later try.
        if (outcomes.back().kind == Outcome::Kind::Wait) break;
    }
    return outcomes;
}

}  // namespace sorvane::share
