#pragma once
// One instance per profile, as desktop programs have it: the first start on an application data
// folder keeps it; a later start on the same folder brings the running window to the front and
// ends, before it has read or written anything of the profile, so two instances never write
// their own lists over each other's files. Starts on different folders run side by side.

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/app_setup.h"
#include "app/shell_services.h"
#include "platform/profile_claim.h"

namespace trevalune {

inline constexpr std::string_view kHandedOverText =
    "Corventis Trevalune is already running for this profile; its window was brought to the front.";
inline constexpr std::string_view kHandOverFailedText =
    "Corventis Trevalune is already running for this profile, but it did not answer: ";

// Start-up, before anything of the profile is touched. The claim this process now holds (it
// lives as long as the process), or nullptr when there is no folder or it cannot be claimed (the
// program then runs as it would without; the log says why). When another running process holds
// the folder, asks it to present its window and ends this process: exit code 0 with
// kHandedOverText on standard error once it did, else exit code 1 with kHandOverFailedText and
// the reason after waiting some 30 seconds for it.
const platform::ProfileClaim* claim_profile_or_hand_over(const std::optional<std::filesystem::path>& app_data_dir);

// From the set-up step on: each later start shows `main_window` (nullptr: none) and gives it the
// focus, on the window thread. Serves on a thread of its own.
void present_on_later_starts(const platform::ProfileClaim& claim, ShellServices& shell, MainWindow* main_window);

}  // namespace trevalune
