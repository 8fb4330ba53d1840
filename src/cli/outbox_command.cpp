// The outbox command.
#include "cli/outbox_command.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/exit_status.h"
#include "cli/share_run.h"
#include "share/outbox.h"
#include "share/share_report.h"
#include "share/sharing.h"

namespace sorvane::cli {
namespace {

// Printed on --help, and after the message of every usage error.
constexpr const char* kUsage =
    "Usage: sorvane-hk-cli outbox [--outbox PATH] [--send] [--mqtt-password-file FILE]\n"
    "Shows, per destination, what waits in the outbox, what was delivered and\n"
    "what was rejected (with the last reason). --send tries every destination\n"
    "now and sends what waits; the exit status is then 0 when nothing waits.\n";

int Usage(const std::string& message) {
    std::cerr << "sorvane-hk-cli outbox: " << message << "\n" << kUsage;
    return kExitUsage;
}

/// True when every destination is empty or has failed on its last try.
bool Settled(const std::vector<share::SenderState>& states) {
    for (const share::SenderState& state : states) {
        // A destination keeps the wait going only while items wait and it has neither a wait
        // reason nor an outbox error. For example, 3 waiting with both fields empty returns false,
        // and the caller polls again.
        if (state.waiting > 0 && state.waitReason.empty() && state.outboxError.empty())
            return false;
    }
    return true;
}

}  // namespace

int RunOutboxCommand(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> path;
    std::optional<std::filesystem::path> passwordFile;
    bool send = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--send") {
            send = true;
        } else if (arg == "--outbox" || arg == "--mqtt-password-file") {
            // A missing or empty value ends the command with the usage status. Otherwise the value
            // is taken and i is advanced past it, so it is not read as an argument.
            if (i + 1 >= args.size() || args[i + 1].empty()) return Usage(arg + " needs a path");
            (arg == "--outbox" ? path : passwordFile) = args[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return kExitOk;
        } else {
            return Usage("unknown argument '" + arg + "'");
        }
    }
    const std::filesystem::path location = path ? *path : share::DefaultOutboxPath();
    std::error_code ec;
    // The error_code overload does not throw; a failed check counts as no outbox. Nothing is
    // created, and the command exits 0 even with --send.
    if (!std::filesystem::exists(location, ec)) {
        std::cout << location.string() << ": no outbox yet; nothing waits\n";
        return kExitOk;
    }
    auto opened = share::Outbox::Open(location);
    if (const auto* error = share::ErrorOf(opened)) {
        std::cerr << "sorvane-hk-cli: " << *error << '\n';
        return kExitFailed;
    }
    auto& outbox = *std::get<std::unique_ptr<share::Outbox>>(opened);

    int exitCode = kExitOk;
    if (send) {
        // The password stays empty without --mqtt-password-file.
        std::string password;
        if (passwordFile) {
            auto read = ReadPasswordFile(*passwordFile, std::cerr);
            if (const auto* error = share::ErrorOf(read)) {
                std::cerr << "sorvane-hk-cli: " << *error << '\n';
                return kExitFailed;
            }
            password = std::get<std::string>(read);
        }
        auto started = share::Sharing::StartAll(outbox, password);
        if (const auto* error = share::ErrorOf(started)) {
            std::cerr << "sorvane-hk-cli: " << *error << '\n';
            return kExitFailed;
        }
        auto& sharing = *std::get<std::unique_ptr<share::Sharing>>(started);
        // Each destination is tried once: until it is empty or fails.
        sharing.TryNow();
        // The first check comes 200 ms after TryNow and then every 100 ms. The loop has no time
        // limit, so it ends only once Settled holds for every destination.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        while (!Settled(sharing.States()))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sharing.Stop();
        // Read after Stop. Any destination that still holds items turns the exit status into a
        // failure, and its message prefers the outbox error over the wait reason.
        for (const share::SenderState& state : sharing.States()) {
            if (state.waiting == 0) continue;
            exitCode = kExitFailed;
            std::cerr << "sorvane-hk-cli: " << state.name << ": " << state.waiting << " wait: "
                      << (state.outboxError.empty() ? state.waitReason : state.outboxError) << '\n';
        }
    }
    // The counts are read after any sending, so the listing shows what is left rather than what
    // waited before.
    auto counts = outbox.Counts();
    if (const auto* error = share::ErrorOf(counts)) {
        std::cerr << "sorvane-hk-cli: " << *error << '\n';
        return kExitFailed;
    }
    const auto& all = std::get<std::vector<share::DestinationCounts>>(counts);
    if (all.empty()) std::cout << location.string() << ": no destinations yet\n";
    for (const share::DestinationCounts& destination : all)
        std::cout << share::OutboxLine(destination) << '\n';
    return exitCode;
}

}  // namespace sorvane::cli
