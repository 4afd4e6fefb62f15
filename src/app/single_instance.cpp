#include "app/single_instance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/diag_log.h"

namespace trevalune {
namespace {

using Clock = std::chrono::steady_clock;

// How long a later start waits for the running instance: it may itself still be starting.
constexpr auto kHandOverWait = std::chrono::seconds(30);
// One ask; between asks the claim is tried again, in case its holder has ended meanwhile.
constexpr auto kOneAskWait = std::chrono::seconds(5);

[[noreturn]] void end_handed_over(int code, const std::string& line) {
    diag_log(line);
    std::fputs((line + "\n").c_str(), stderr);
    std::exit(code);
}

}  // namespace

const platform::ProfileClaim* claim_profile_or_hand_over(const std::optional<std::filesystem::path>& app_data_dir) {
    if (!app_data_dir) return nullptr;
    const auto deadline = Clock::now() + kHandOverWait;
    for (;;) {
        auto claim = platform::ProfileClaim::take(*app_data_dir);
        if (!claim) {
            diag_log("Could not claim the profile " + app_data_dir->string() +
                     " for this instance: " + claim.error_text());
            return nullptr;
        }
        // Never released: the claim ends with the process.
        if (*claim) return new platform::ProfileClaim(std::move(**claim));
        const auto asked =
            platform::ask_claim_holder_to_present(*app_data_dir, std::min(deadline, Clock::now() + kOneAskWait));
        if (asked) end_handed_over(0, std::string(kHandedOverText));
        if (Clock::now() >= deadline) end_handed_over(1, std::string(kHandOverFailedText) + asked.error_text());
    }
}

void present_on_later_starts(const platform::ProfileClaim& claim, ShellServices& shell, MainWindow* main_window) {
    std::thread([&claim, &shell, main_window] {
        claim.serve([&shell, main_window] {
            shell.post_to_window_thread([main_window] {
                diag_log("a later start on this profile: the main window is brought to the front");
                if (!main_window) return;
                (void)main_window->show();
                (void)main_window->set_focus();
            });
        });
    }).detach();
}

}  // namespace trevalune
