/*
 * Looks a program name up along a colon-separated directory list by building each candidate path
 * and testing it on the file system. One walker does the splitting and filtering and hands each
 * hit to a callback, whose return value decides whether the walk goes on; the first-match and the
 * collecting lookup differ only in that callback. Nothing is cached, so a result tells what was
 * there at the time of the search.
 */
#include "platform/exec_search.h"

#include <sys/stat.h>
#include <unistd.h>

namespace trevalune::platform {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    // access() also says yes to a folder that may be searched, hence the regular file test; it
    // checks the real user and group, not the effective ones.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

// Calls `take` with each executable "{directory}/{name}" of `path_list` until it returns false.
template <typename Take>
void search_path(std::string_view name, std::string_view path_list, Take&& take) {
    // A NUL in the name would end the path early in the system calls, so another file would be
    // tested than the one returned.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return;
    std::size_t begin = 0;
    // For "/bin", `end` is 4 and `begin` becomes 5, past the size, so the walk ends; "/bin:" gives
    // one more round with an empty entry, which is skipped.
    while (begin <= path_list.size()) {
        std::size_t end = path_list.find(':', begin);
        if (end == std::string_view::npos) end = path_list.size();
        const std::string_view directory = path_list.substr(begin, end - begin);
        if (!directory.empty() && directory.front() == '/') {
            std::string candidate(directory);
            if (!candidate.ends_with('/')) candidate += '/';
            candidate += name;
            if (is_executable_file(candidate) && !take(std::move(candidate))) return;
        }
        begin = end + 1;
    }
}

}  // namespace

std::optional<std::string> find_on_path(std::string_view name, std::string_view path_list) {
    std::optional<std::string> found;
    search_path(name, path_list, [&](std::string candidate) {
        found = std::move(candidate);
        return false;
    });
    return found;
}

std::vector<std::string> find_all_on_path(std::string_view name, std::string_view path_list) {
    std::vector<std::string> found;
    search_path(name, path_list, [&](std::string candidate) {
        found.push_back(std::move(candidate));
        return true;
    });
    return found;
}

std::string program_to_exec(const std::string& program, const Environment& environment) {
    if (program.empty() || program.find('/') != std::string::npos) return program;
    const std::string* path = find_variable(environment, "PATH");
    // A PATH that is set but empty is searched as it is and finds nothing; the default serves only
    // when the variable is missing.
    return find_on_path(program, path ? std::string_view(*path) : std::string_view("/bin:/usr/bin")).value_or(program);
}

}  // namespace trevalune::platform
