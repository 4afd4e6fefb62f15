#pragma once
// What a session's reader thread tells whoever shows the session: its output, a read failure, and
// the end. The side that shows sessions implements it (the app, over the shell's event emitter).

#include <cstddef>
#include <string>

#include "support/unique_function.h"

namespace trevalune::pty {

class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    // Any thread; never waits for the window thread. A piece of the output of session `id`, `units`
    // UTF-16 code units long; `not_taken` runs (on any thread) when nobody took it, so that its
    // output credit comes back.
    virtual void output(const std::string& id, std::string text, std::size_t units,
                        UniqueFunction<void()> not_taken) = 0;

    // Any thread: a read of session `id` failed; `message` is the whole text to show.
    virtual void error(const std::string& id, std::string message) = 0;

    // Any thread: the output of session `id` has ended; nothing more comes for it.
    virtual void exit(const std::string& id) = 0;
};

}  // namespace trevalune::pty
