// Sharing in a command-line run.
#include "cli/share_run.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>

#include "share/outbox.h"
#include "share/share_report.h"
#include "share/sharing.h"
#include "sorvane_version.h"

namespace sorvane::cli {

// Returns the password or a Failure with a message: an unopenable file, a stream error while
// reading, or a first line over the limit. A file others can read only gets a warning on `err`.
share::Result<std::string> ReadPasswordFile(const std::filesystem::path& path, std::ostream& err) {
    // MQTT carries a password of at most 65535 bytes.
    constexpr std::size_t kMaxPasswordBytes = 65535;
    std::ifstream file(path, std::ios::binary);
    if (!file) return share::Failure{path.string() + ": the password file cannot be read"};
    // As libpq does with ~/.pgpass: a password others can read is used, and told.
    struct stat status {};
    // If stat fails or the path is not a regular file, the permission check is skipped without a
    // word. The open has already succeeded, so the password is still read.
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        err << "sorvane-hk-cli: warning: the password file " << path.string()
            << " can be read by other users; keep it to its owner (chmod 600)\n";
    }
    // The first line, read with a bound: a device or a pipe named by mistake
    // may hold no line end at all.
    std::string password;
    char c = 0;
    while (password.size() <= kMaxPasswordBytes + 1 && file.get(c) && c != '\n') password += c;
    // End of file without an LF sets only eofbit and failbit, so a last line with no line end, or
    // an empty file, gives its text as the password (empty for an empty file).
    if (file.bad()) return share::Failure{path.string() + ": the password file cannot be read"};
    // Drops the CR of a CRLF line end, before the length check.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.size() > kMaxPasswordBytes) {
        return share::Failure{path.string() +
                              ": the first line is longer than an MQTT password can be (65535 bytes)"};
    }
    return password;
}

// The password file is read before the outbox is opened, so a bad password file stops the start
// with no outbox opened. Every failure writes one line to `err` and returns null.
std::unique_ptr<ShareRun> ShareRun::Start(const ShareOptions& options, std::ostream& err) {
    share::ShareSetup setup;
    // If the station cannot be completed but a callsign was given, a callsign-only station is
    // used. With neither, `setup.station` keeps its default.
    if (auto station = share::CompleteStation(options.station); !share::ErrorOf(station)) {
        setup.station = std::get<share::Station>(station);
    } else if (options.station.callsign) {
        // The broker's messages name the callsign alone; the SiDS servers,
        // which need the whole station, are refused without it.
        setup.station = share::Station{*options.station.callsign};
    }
    setup.sidsUrls = options.sidsUrls;
    setup.mqtt = options.mqtt;
    if (options.mqttPasswordFile) {
        auto password = ReadPasswordFile(*options.mqttPasswordFile, err);
        if (const auto* error = share::ErrorOf(password)) {
            err << "sorvane-hk-cli: " << *error << "; nothing is shared\n";
            return nullptr;
        }
        setup.mqttPassword = std::get<std::string>(password);
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ShareRun> run(new ShareRun());
    auto outbox =
        share::Outbox::Open(options.outbox ? *options.outbox : share::DefaultOutboxPath());
    if (const auto* error = share::ErrorOf(outbox)) {
        err << "sorvane-hk-cli: " << *error << "; nothing is shared\n";
        return nullptr;
    }
    run->m_outbox = std::move(std::get<std::unique_ptr<share::Outbox>>(outbox));
    // Sharing::Start is given `*m_outbox`. Because m_outbox is declared before m_sharing, the
    // outbox is destroyed after the sharing.
    auto sharing = share::Sharing::Start(*run->m_outbox, setup, kProgramVersion);
    if (const auto* error = share::ErrorOf(sharing)) {
        err << "sorvane-hk-cli: " << *error << "; nothing is shared\n";
        return nullptr;
    }
    run->m_sharing = std::move(std::get<std::unique_ptr<share::Sharing>>(sharing));
    // Poll indexes this by position in States(). It starts with one empty entry per destination,
    // meaning no trouble has been reported yet.
    run->m_lastTrouble.resize(run->m_sharing->Destinations().size());
    return run;
}

ShareRun::~ShareRun() = default;

engine::Sink& ShareRun::Sink() { return *m_sharing->Sink(); }

// Only changes are printed; an outbox error takes precedence over a wait reason. A destination
// going from "" to a reason prints one failure line, stays silent while the reason is unchanged,
// and prints "sending again" when it returns to "".
void ShareRun::Poll(std::ostream& err) {
    const auto states = m_sharing->States();
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::string trouble =
            states[i].outboxError.empty() ? states[i].waitReason : states[i].outboxError;
        if (trouble == m_lastTrouble[i]) continue;
        if (trouble.empty()) {
            err << "sorvane-hk-cli: " << states[i].name << ": sending again\n";
        } else {
            err << "sorvane-hk-cli: " << states[i].name << ": " << trouble << "; "
                << states[i].waiting << " waiting, tried again after 1, 2, 4 ... 30 s\n";
        }
        m_lastTrouble[i] = trouble;
    }
}

// The report is built from the states that Sharing::Finish returns after its wait. The result
// reflects only the sink's error, not whether anything is still waiting.
bool ShareRun::Finish(std::ostream& err, std::chrono::milliseconds wait) {
    const std::vector<share::SenderState> states = m_sharing->Finish(wait);
    const share::ShareSink& sink = *m_sharing->Sink();
    for (const std::string& line : share::EndOfRunReport(states, m_sharing->Kinds(), sink))
        err << "sorvane-hk-cli: " << line << '\n';
    return !sink.Error();
}

}  // namespace sorvane::cli
