#include "runtime/process_identity.h"

#include <charconv>
#include <limits>
#include <string>

#include "runtime/runtime_seams.h"

namespace trevalune::runtime {
namespace {

bool in_kernel_range(std::uint32_t pid) {
    return pid != 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
}

std::optional<std::string> stat_of(std::uint32_t pid) {
    if (!in_kernel_range(pid)) return std::nullopt;
    return runtime_seams().read_process_stat(pid);
}

}  // namespace

std::optional<std::uint64_t> start_time_from_stat(std::string_view stat) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    // Fields 3 to 22 follow the name, each after one blank.
    std::string_view field;
    for (int number = 3; number <= 22; ++number) {
        if (rest.empty() || rest.front() != ' ') return std::nullopt;
        rest.remove_prefix(1);
        const std::size_t end = rest.find_first_of(" \n");
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    std::uint64_t value = 0;
    const auto [last, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || last != field.data() + field.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> process_identity(std::uint32_t pid) {
    const auto stat = stat_of(pid);
    if (!stat) return std::nullopt;
    return start_time_from_stat(*stat);
}

bool process_entry_opens(std::uint32_t pid) { return stat_of(pid).has_value(); }

bool lease_owner_is_alive(std::uint32_t pid, std::uint64_t recorded) {
    const auto stat = stat_of(pid);
    if (!stat) return false;
    if (const auto identity = start_time_from_stat(*stat)) return *identity == recorded;
    return true;
}

}  // namespace trevalune::runtime
