/*
 * Looks each value up in the environment first where one is defined, then falls back to the passwd
 * entry or a fixed path. app_data_directory builds on data_home and data_home on home_directory,
 * so a missing home travels up as nullopt, while temp_directory and default_shell end in a fixed
 * path and return a value. No result is checked for existence on disk.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace trevalune::platform {
namespace {

// The passwd entry of the real user, copied out of getpwuid_r's buffer.
struct PasswdEntry {
    std::string home;
    std::string shell;
};

// Goes by the real uid, not the effective one. A failed lookup and a uid without an entry both
// give nullopt: the second returns 0 but leaves `found` null.
std::optional<PasswdEntry> passwd_entry() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the 16 KiB fallback.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    // The fields point into `buffer`, which dies on return, so they are copied; a null field
    // becomes empty, which the callers take as absent.
    return PasswdEntry{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

}  // namespace

std::optional<std::filesystem::path> home_directory() {
    if (auto home = environment_variable("HOME"); home && !home->empty()) return std::filesystem::path(*home);
    if (auto entry = passwd_entry(); entry && !entry->home.empty()) return std::filesystem::path(entry->home);
    return std::nullopt;
}

std::optional<std::string> passwd_shell() {
    if (auto entry = passwd_entry(); entry && !entry->shell.empty()) return entry->shell;
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home() {
    if (auto xdg = environment_variable("XDG_DATA_HOME"); xdg && !xdg->empty()) {
        std::filesystem::path path(*xdg);
        if (path.is_absolute()) return path;
    }
    if (auto home = home_directory()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> app_data_directory(std::string_view identifier) {
    // The identifier must be relative: joining an absolute path would replace the base.
    if (auto base = data_home()) return *base / std::string(identifier);
    return std::nullopt;
}

std::filesystem::path temp_directory() {
    if (auto tmp = environment_variable("TMPDIR"); tmp && !tmp->empty()) return std::filesystem::path(*tmp);
    return "/tmp";
}

}  // namespace trevalune::platform

#include "support/unicode.h"

namespace trevalune::platform {

std::string default_shell() {
    if (auto shell = environment_variable("SHELL"); shell && is_valid_utf8(*shell)) {
        const std::string_view trimmed = trim_white_space(*shell);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    if (auto shell = passwd_shell()) return *shell;
    return "/bin/sh";
}

}  // namespace trevalune::platform
