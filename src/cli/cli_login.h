#pragma once
// The account actions of the CLI: its interactive login in a terminal window of its own, a login
// with e-mail and password that runs the CLI without a window, and logout, which also deletes the
// CLI's configuration files so that the local session is gone even when the CLI's logout fails.
// The password goes to the CLI's standard input only: never on a command line, into an
// environment variable, a file, the log or an error text.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace trevalune::cli {

inline constexpr std::uint64_t kLoginTimeoutSecs = 45;
inline constexpr std::uint64_t kLogoutTimeoutSecs = 45;
inline constexpr std::string_view kLoginSuccessMarker = "logged in successfully";
inline constexpr std::string_view kCliNotFoundInstallText =
    "Corventis CLI not found. Install it first with: npm install -g corventis-cli";
inline constexpr std::string_view kCliNotOnPathText = "Corventis CLI not found on PATH.";
inline constexpr std::string_view kLoginWindowOpenedText =
    "Login window opened. Complete login there, then click Refresh status.";

// The terminal programs tried for the login window, in order, each with the option after which it
// takes a program and its arguments.
struct TerminalEmulator {
    std::string_view program;
    std::string_view run_option;
};
inline constexpr std::array<TerminalEmulator, 4> kTerminalEmulators{{
    {"x-terminal-emulator", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xterm", "-e"},
}};

// What the login window runs with /bin/sh -c, the CLI as $1: the login, the closing hint, and a
// wait for Enter so the window stays open to be read.
inline constexpr std::string_view kLoginWindowScript =
    "\"$1\" login && echo && echo 'When login is complete, return to Corventis Trevalune and click Refresh status.'; "
    "printf 'Press Enter to close this window.'; read -r _";

// The credential login's answer for a CLI path that names no executable file (the path quoted
// up to its first 200 characters).
std::string cli_not_found_at_text(std::string_view cli);

// Opens the first terminal program found on PATH running the CLI's interactive login, and returns
// without waiting for it. Errors: the not-found text; "Failed to open login terminal: {}".
Result<std::string> launch_login(const std::optional<std::string>& cli_path);

// Runs "login -e {email}" with the password and one line feed on standard input, in a leased
// "login" run directory, and waits for it at most 45 seconds all told. A CLI path that names no
// executable file is refused before anything starts (cli_not_found_at_text). The CLI's output trimmed
// on success (exit 0 and the marker in any letter case); else its last non-blank line.
Result<std::string> login_with_credentials(const std::optional<std::string>& cli_path, std::string_view email,
                                           std::string_view password);

// Runs the CLI's "logout", then deletes every CLI configuration file that exists.
Result<std::string> run_logout(const std::optional<std::string>& cli_path);

// The text a finished login answers with: success when `exit_code_zero` and the marker is in
// `output` after full lower-casing (the output trimmed), else the last non-blank line.
Result<std::string> login_result(bool exit_code_zero, std::string_view output);

}  // namespace trevalune::cli
