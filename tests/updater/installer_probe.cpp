// A stand-in installer for the tests: writes what it was started with (its arguments, whether it
// leads its own session, the descriptors it holds) to $TREVALUNE_PROBE_OUT, then exits.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* out = std::getenv("TREVALUNE_PROBE_OUT");
    if (!out) return 2;
    const std::string partial = std::string(out) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (!file) return 3;
    for (int i = 0; i < argc; ++i) std::fprintf(file, "arg %s\n", argv[i]);
    std::fprintf(file, "session-leader %d\n", getsid(0) == getpid() ? 1 : 0);
    DIR* fds = opendir("/proc/self/fd");
    while (dirent* entry = fds ? readdir(fds) : nullptr) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::atoi(name.c_str()) == dirfd(fds) ||
            std::atoi(name.c_str()) == fileno(file))
            continue;
        char target[4096] = {};
        const ssize_t length = readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
        std::fprintf(file, "fd %s %s\n", name.c_str(), length > 0 ? target : "?");
    }
    if (fds) closedir(fds);
    std::fclose(file);
    return std::rename(partial.c_str(), out) == 0 ? 0 : 4;
}
