// The command line of the window program.
#include "ui/window_arguments.h"

namespace sorvane::ui {

// Arguments are taken in order. Later `--picture` or `--listen` values replace earlier ones, and
// only the first error is kept. Parsing continues after an error, so `--help` or `--version` set
// later still counts.
WindowArguments ParseWindowArguments(const std::vector<std::string>& args) {
    WindowArguments parsed;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // An argument after "--", an empty one, a lone "-" or any text not starting with '-' is a
        // capture.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            parsed.captures.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--version") {
            parsed.version = true;
        } else if (arg == "--screenshot") {
            parsed.screenshot = true;
        } else if (arg.starts_with("--picture=")) {
            // The value is split at its first colon, so the file may itself contain colons. For
            // example, "trends:a:b.png" gives the kind "trends" and the file "a:b.png". A missing
            // colon, an unknown kind or an empty file ("trends:") leaves the picture unset and
            // records the error.
            const std::string value = arg.substr(std::string_view("--picture=").size());
            const std::size_t colon = value.find(':');
            const auto kind = colon == std::string::npos
                                  ? std::nullopt
                                  : ParsePictureKind(std::string_view(value).substr(0, colon));
            if (kind && colon + 1 < value.size()) {
                parsed.picture = kind;
                parsed.picturePath = value.substr(colon + 1);
            } else if (!parsed.error) {
                parsed.error =
                    "--picture wants KIND:FILE, KIND one of window, trends, status, "
                    "station, alarms";
            }
        } else if (arg.starts_with("--listen=")) {
            // The text after "=" is stored unchecked, even when it is empty.
            parsed.listen = arg.substr(std::string_view("--listen=").size());
        } else if (!parsed.error) {
            // "--picture" without "=" also ends up here, as an unknown option.
            parsed.error = "unknown option '" + arg + "'";
        }
    }
    return parsed;
}

std::string WindowHelpText() {
    return "Usage: sorvane-hk [options] [CAPTURE...]\n"
           "Shows the decoded SorvaneSat-1 housekeeping telemetry of KISS captures\n"
           "(*.kss) in a window. Captures given here are read as one batch at start,\n"
           "sorted by name ignoring case, as the \"Open KISS File\" command reads them.\n"
           "\n"
           "Options:\n"
           "  --screenshot   once the captures are read, save a screenshot as the \"S\"\n"
           "                 button does, then end (exit status 1 when the image\n"
           "                 converter could not be started)\n"
           "  --picture=KIND:FILE\n"
           "                 once the captures are read, draw a window into the PNG\n"
           "                 file, then end; KIND: window, trends (the archive the\n"
           "                 captures went into), status (the bottom row), station\n"
           "                 (the Station dialog) or alarms (the Alarms window)\n"
           "  --listen=HOST:PORT\n"
           "                 listen to the KISS TCP server of a TNC at start, recording\n"
           "                 into the current folder\n"
           "  --help         show this text\n"
           "  --version      show the version\n"
           "  --             the arguments after it are captures\n"
           "\n"
           "Qt's own options (-platform, -style, ...) are accepted as well. The settings\n"
           "file conf.ini is read from the program's folder when it is there, otherwise\n"
           "from the user's configuration folder (usually ~/.config/sorvane-hk/).\n";
}

}  // namespace sorvane::ui
