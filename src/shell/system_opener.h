#pragma once
// Hands a URI to the desktop's default handler (a browser, a mail program). The GIO form lives in
// gio_opener.cpp; tests use a fake.

#include <functional>
#include <string>

#include "support/result.h"
#include "support/unique_function.h"

namespace trevalune::shell {

class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    // Returns at once; `done` runs on the window thread with the launch's outcome.
    virtual void open_uri(std::string uri, UniqueFunction<void(Result<void>)> done) = 0;
};

}  // namespace trevalune::shell
