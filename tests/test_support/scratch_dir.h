/*
 * Gives a test a directory of its own and temporary environment variables, each put back by a
 * destructor, so the changes are undone however the test's scope is left. The directory's path is
 * settled in the constructor and stays the same afterwards.
 */
#pragma once
// A fresh directory per test, outside $TMPDIR (the runtime root refuses the temp directory), removed
// when the test ends.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/uuid.h"

namespace trevalune::testing {

class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TREVALUNE_TEST_SCRATCH");
        const std::filesystem::path root =
            base && *base ? std::filesystem::path(base) : std::filesystem::current_path() / "test-scratch";
        m_path = root / ("t-" + new_uuid_v4());
        std::filesystem::create_directories(m_path);
        // Replaces the mode the umask left with exactly 0700.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        // canonical() needs an existing path, so it comes last; tests can then compare the path
        // with ones that have links resolved.
        m_path = std::filesystem::canonical(m_path);
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& child) const { return m_path / child; }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable for the life of the value, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value must be read before setenv replaces it.
        remember(), ::setenv(name, value.c_str(), 1);
    }
    static ScopedEnv unset(const char* name) {
        ScopedEnv env(name);
        ::unsetenv(name);
        return env;
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(ScopedEnv&& other) noexcept = default;

private:
    explicit ScopedEnv(const char* name) : m_name(name) { remember(); }
    void remember() {
        const char* old = std::getenv(m_name.c_str());
        // Tells a variable that was unset from one set to "", which is restored as empty.
        m_had = old != nullptr;
        if (old) m_old = old;
    }
    std::string m_name, m_old;
    bool m_had = false;
};

}  // namespace trevalune::testing
