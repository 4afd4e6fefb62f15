#include "cli/cli_login.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "cli/cli_config_paths.h"
#include "cli/cli_discovery.h"
#include "cli/cli_wrapper.h"
#include "cli/supervised_runner.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/exec_search.h"
#include "platform/fd_io.h"
#include "platform/file_names.h"
#include "runtime/managed_dir.h"
#include "support/unicode.h"

namespace trevalune::cli {
namespace {

constexpr std::string_view kLogoutTemplate = "Logged out (cleared local session; CLI logout reported: {cli_err}).";
constexpr std::string_view kLoginFailedText = "Login failed. Check your email and password and try again.";

std::string path_of(const platform::Environment& environment) {
    const std::string* path = platform::find_variable(environment, "PATH");
    return path ? *path : std::string();
}

// The bare command name only counts when something of that name is on PATH; the hit only proves
// presence, the bare name is what is started.
bool missing_bare_cli(const std::string& cli) {
    return cli == kBareCliName && !platform::find_on_path(kBareCliName, path_of(platform::process_environment()));
}

// A CLI that names a file must be an executable file before the login starts it: started, a
// missing one would be reported by the wrapper's shell, or meet the password on a pipe already
// closed, differently from one try to the next.
std::optional<std::string> login_cli_missing(const std::string& cli) {
    if (missing_bare_cli(cli)) return std::string(kCliNotFoundInstallText);
    if (cli.find('/') == std::string::npos || platform::is_executable_file(cli)) return std::nullopt;
    return cli_not_found_at_text(cli);
}

std::string login_timed_out_text() {
    return "Login timed out after " + std::to_string(kLoginTimeoutSecs) +
           "s. Check your network connection and try again.";
}

// Every literal "{cli_err}" replaced once, left to right; the inserted text is not scanned again.
std::string logout_template_with(std::string_view failure) {
    constexpr std::string_view placeholder = "{cli_err}";
    std::string text;
    std::string_view rest = kLogoutTemplate;
    for (std::size_t at; (at = rest.find(placeholder)) != std::string_view::npos;) {
        text.append(rest.substr(0, at)).append(failure);
        rest.remove_prefix(at + placeholder.size());
    }
    return text.append(rest);
}

// Deletes each candidate that exists (links followed for the test; a link itself is what goes).
// A folder is not a file and stays. True when at least one deletion succeeded.
bool delete_cli_config_files() {
    bool deleted = false;
    for (const auto& path : cli_config_paths()) {
        std::error_code error;
        if (!std::filesystem::exists(path, error) || error) continue;
        if (platform::remove_file(path)) deleted = true;
    }
    return deleted;
}

}  // namespace

std::string cli_not_found_at_text(std::string_view cli) {
    return "Corventis CLI not found at " + shortened_for_message(cli) +
           ". Install it first with: npm install -g corventis-cli";
}

Result<std::string> login_result(bool exit_code_zero, std::string_view output) {
    if (exit_code_zero && to_lower_full(output).find(kLoginSuccessMarker) != std::string::npos)
        return std::string(trim_white_space(output));
    std::string_view last_line;
    std::string_view rest = output;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const std::string_view trimmed = trim_white_space(line); !trimmed.empty()) last_line = trimmed;
    }
    if (last_line.empty()) return Error::of(std::string(kLoginFailedText));
    return Error::of(std::string(last_line));
}

Result<std::string> launch_login(const std::optional<std::string>& cli_path) {
    const std::string cli = resolve_cli_command(cli_path);
    if (missing_bare_cli(cli)) return Error::of(std::string(kCliNotFoundInstallText));

    platform::ChildCommand console;
    console.environment = platform::process_environment();
    const std::string path_list = path_of(console.environment);
    for (const TerminalEmulator& terminal : kTerminalEmulators) {
        if (auto found = platform::find_on_path(terminal.program, path_list)) {
            console.program = *found;
            console.argv = {std::string(terminal.program), std::string(terminal.run_option)};
            break;
        }
    }
    if (console.program.empty())
        return Error::of(
            "Failed to open login terminal: no terminal emulator found (tried x-terminal-emulator, "
            "gnome-terminal, konsole, xterm)");
    // The CLI travels as the script's $1, never inside the script text.
    for (const char* word : {"/bin/sh", "-c"}) console.argv.emplace_back(word);
    console.argv.emplace_back(kLoginWindowScript);
    console.argv.emplace_back("sh");
    console.argv.push_back(cli);
    for (const auto& [name, value] : kCliContextVariables)
        platform::set_variable(console.environment, std::string(name), std::string(value));

    if (auto started = platform::ChildProcess::spawn_detached(console); !started)
        return Error::of("Failed to open login terminal: " + started.error_text());
    return std::string(kLoginWindowOpenedText);
}

Result<std::string> login_with_credentials(const std::optional<std::string>& cli_path, std::string_view email,
                                           std::string_view password) {
    const std::string cli = resolve_cli_command(cli_path);
    const std::string trimmed_email(trim_white_space(email));
    if (trimmed_email.empty()) return Error::of("Email is required.");
    // The CLI would read it as an option of its own.
    if (trimmed_email.front() == '-') return Error::of("Email must not start with a hyphen.");
    if (password.empty()) return Error::of("Password is required.");
    if (auto missing = login_cli_missing(cli)) return Error::of(std::move(*missing));

    const std::vector<std::string> args{"login", "-e", trimmed_email};
    const ProcessCommand command = build_cli_command(cli, args);
    TRY_ASSIGN(const runtime::ManagedDir run,
               runtime::ManagedDir::allocate_with_reservation("login", runtime::kLoginRunReservation));
    TRY_ASSIGN(const std::filesystem::path temp, run.create_subfolder("tmp"));
    auto started =
        SupervisedChild::start(command, temp, SupervisedChild::Input::pipe, "Failed to start corventis login: ");
    if (!started) return Error::of(started.error_text());
    SupervisedChild child = std::move(*started);
    // Ends the child's tree and lets its waiter see it gone before the run directory goes.
    const auto end_child = [&child] {
        child.kill_tree();
        (void)child.reports().receive_for(kKillSettleWait);
    };

    // One deadline for the whole login: a CLI that never reads its input cannot hold the write
    // past it either.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLoginTimeoutSecs);
    {
        platform::UniqueFd input = child.take_input();
        std::string line(password);
        line.push_back('\n');
        const Result<bool> sent = platform::write_all_before(input.get(), line, deadline);
        std::fill(line.begin(), line.end(), '\0');
        if (!sent) {
            end_child();
            return Error::of("Failed to send credentials: " + sent.error_text());
        }
        if (!*sent) {
            end_child();
            return Error::of(login_timed_out_text());
        }
    }  // standard input closes here

    std::optional<ChildReport> report = child.reports().receive_for(deadline - std::chrono::steady_clock::now());
    if (!report || report->kind == ChildReport::Kind::disconnected) {
        end_child();
        return Error::of(login_timed_out_text());
    }
    if (report->kind == ChildReport::Kind::failed) {
        end_child();
        return Error::of("Login process failed: " + report->failure);
    }
    const CommandOutcome outcome = outcome_of(*report);
    return login_result(outcome.success, outcome.output);
}

Result<std::string> run_logout(const std::optional<std::string>& cli_path) {
    const std::string cli = resolve_cli_command(cli_path);
    Result<std::string> logged_out = Error::of(std::string(kCliNotOnPathText));
    if (!missing_bare_cli(cli)) {
        const std::string args[] = {"logout"};
        auto outcome =
            run_command_status_with_timeout_and_storage(build_cli_command(cli, args), kLogoutTimeoutSecs, {});
        if (!outcome)
            logged_out = Error::of(outcome.error_text());
        else if (!outcome->success)
            logged_out = Error::of(std::move(outcome->output));
        else
            logged_out = std::move(outcome->output);
    }
    // The local session goes whatever the CLI said.
    const bool deleted = delete_cli_config_files();
    if (logged_out) {
        if (trim_white_space(*logged_out).empty()) return std::string("Logged out.");
        return logged_out;
    }
    if (deleted) return logout_template_with(logged_out.error_text());
    return logged_out;
}

}  // namespace trevalune::cli
