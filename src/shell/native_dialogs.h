#pragma once
// The window's native dialogs, as the plugins and the page's alert/confirm use them. Each call
// returns at once and reports the user's answer later, on the window thread. The GTK form lives in
// gtk_dialogs.cpp; tests use a fake.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"
#include "support/unique_function.h"

namespace trevalune::shell {

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel };
// How the box was closed: by its OK button, its Cancel button, or otherwise (Escape, the frame).
enum class MessageResponse { ok, cancel, closed };

struct MessageRequest {
    std::string text;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::info;
    MessageButtons buttons = MessageButtons::ok;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenRequest {
    bool directory = false;
    bool multiple = false;
    std::optional<std::string> default_path;
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
};

struct SaveRequest {
    std::optional<std::string> default_path;
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
};

class NativeDialogs {
public:
    virtual ~NativeDialogs() = default;
    virtual void show_message(MessageRequest request, UniqueFunction<void(MessageResponse)> done) = 0;
    // The chosen paths (one unless `multiple`), nullopt when the user cancelled, or an error for a
    // choice that cannot be named in UTF-8.
    using OpenDone = UniqueFunction<void(Result<std::optional<std::vector<std::string>>>)>;
    using SaveDone = UniqueFunction<void(Result<std::optional<std::string>>)>;
    virtual void choose_open(OpenRequest request, OpenDone done) = 0;
    virtual void choose_save(SaveRequest request, SaveDone done) = 0;
};

}  // namespace trevalune::shell
