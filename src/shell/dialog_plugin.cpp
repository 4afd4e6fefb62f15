// The "dialog" area: the native message box (an alert, or the OK/Cancel question whose answer is
// true only for OK), the open dialog (the folder picker) and the save dialog.

#include <array>

#include "shell/native_dialogs.h"
#include "shell/plugin.h"

namespace trevalune {

// The match is exact and in lower case, so "Warning" is refused with the list of accepted names. A
// value that does not decode as a string fails before the comparison.
template <>
struct JsonDecoder<shell::MessageKind> {
    static Result<shell::MessageKind> decode(const Json& value) {
        TRY_ASSIGN(std::string text, decode_json<std::string>(value));
        if (text == "info") return shell::MessageKind::info;
        if (text == "warning") return shell::MessageKind::warning;
        if (text == "error") return shell::MessageKind::error;
        return unknown_variant(text, {"info", "warning", "error"});
    }
};

// Unlike the message kinds, these names carry capitals: "OkCancel" matches, "okCancel" does not.
template <>
struct JsonDecoder<shell::MessageButtons> {
    static Result<shell::MessageButtons> decode(const Json& value) {
        TRY_ASSIGN(std::string text, decode_json<std::string>(value));
        if (text == "Ok") return shell::MessageButtons::ok;
        if (text == "OkCancel") return shell::MessageButtons::ok_cancel;
        return unknown_variant(text, {"Ok", "OkCancel"});
    }
};

// Both fields are required here, while the fields of the open and save requests that hold these
// filters are all optional.
template <>
struct JsonDecoder<shell::FileFilter> {
    static Result<shell::FileFilter> decode(const Json& value) {
        TRY_ASSIGN(RecordFields fields, RecordFields::open(value, "DialogFilter", {"name", "extensions"}));
        TRY_ASSIGN(std::string name, fields.required<std::string>("name"));
        TRY_ASSIGN(std::vector<std::string> extensions, fields.required<std::vector<std::string>>("extensions"));
        return shell::FileFilter{std::move(name), std::move(extensions)};
    }
};

// The flags are read into optionals first, so that an absent one can become false: {"multiple":
// true} gives multiple set, directory false and an empty filter list.
template <>
struct JsonDecoder<shell::OpenRequest> {
    static Result<shell::OpenRequest> decode(const Json& value) {
        TRY_ASSIGN(RecordFields fields,
                   RecordFields::open(value, "OpenDialogOptions",
                                      {"directory", "multiple", "defaultPath", "title", "filters"}));
        shell::OpenRequest request;
        TRY_ASSIGN(std::optional<bool> directory, fields.optional<bool>("directory"));
        TRY_ASSIGN(std::optional<bool> multiple, fields.optional<bool>("multiple"));
        TRY_ASSIGN(request.default_path, fields.optional<std::string>("defaultPath"));
        TRY_ASSIGN(request.title, fields.optional<std::string>("title"));
        TRY_ASSIGN(std::optional<std::vector<shell::FileFilter>> filters,
                   fields.optional<std::vector<shell::FileFilter>>("filters"));
        request.directory = directory.value_or(false);
        request.multiple = multiple.value_or(false);
        request.filters = std::move(filters).value_or(std::vector<shell::FileFilter>{});
        return request;
    }
};

// Like the open request but without directory and multiple, since a save yields a single path.
template <>
struct JsonDecoder<shell::SaveRequest> {
    static Result<shell::SaveRequest> decode(const Json& value) {
        TRY_ASSIGN(RecordFields fields,
                   RecordFields::open(value, "SaveDialogOptions", {"defaultPath", "title", "filters"}));
        shell::SaveRequest request;
        TRY_ASSIGN(request.default_path, fields.optional<std::string>("defaultPath"));
        TRY_ASSIGN(request.title, fields.optional<std::string>("title"));
        TRY_ASSIGN(std::optional<std::vector<shell::FileFilter>> filters,
                   fields.optional<std::vector<shell::FileFilter>>("filters"));
        // Absent filters and an empty list become the same thing here, so the dialog code has one
        // case to handle.
        request.filters = std::move(filters).value_or(std::vector<shell::FileFilter>{});
        return request;
    }
};

namespace shell {
namespace {

// Turns page calls into requests to NativeDialogs, and their outcomes into answers. Each command
// decodes its arguments first and rejects on an error without showing a dialog. Otherwise the
// responder moves into the dialog's callback, so the call stays open until the dialog reports
// back.
class DialogPlugin final : public Plugin {
public:
    std::string_view area() const override { return "dialog"; }

    // Has to run before the first call is handled, because the commands use m_dialogs without
    // checking it.
    Result<void> initialise(PluginHost& host) override {
        m_dialogs = &host.dialogs;
        return {};
    }

    bool handle(std::string_view command, const CommandArgs& args, Responder& responder) override {
        // The part of the name after the bar picks the method: "plugin:dialog|save" runs save.
        // When handle returns false, CallRouter answers that the command was not found.
        static constexpr std::array<PluginCommand<DialogPlugin>, 3> kCommands{{
            {"message", &DialogPlugin::message},
            {"open", &DialogPlugin::open},
            {"save", &DialogPlugin::save},
        }};
        return dispatch_plugin_command(*this, kCommands, command, args, responder);
    }

private:
    // {message, title?, kind?, buttons?} → true only when the box was closed with OK.
    void message(const CommandArgs& args, Responder responder) {
        // The lambda runs on the spot and gives TRY_ASSIGN a function to return an error from,
        // which message, returning void, could not be. The first bad argument ends the decoding,
        // and its error is rejected in one place below.
        auto request = [&]() -> Result<MessageRequest> {
            MessageRequest built;
            TRY_ASSIGN(built.text, args.string("message"));
            TRY_ASSIGN(built.title, args.optional_string("title"));
            TRY_ASSIGN(std::optional<MessageKind> kind, args.optional<MessageKind>("kind"));
            TRY_ASSIGN(std::optional<MessageButtons> buttons, args.optional<MessageButtons>("buttons"));
            // A call with nothing but a message shows an info box with only an OK button.
            built.kind = kind.value_or(MessageKind::info);
            built.buttons = buttons.value_or(MessageButtons::ok);
            return built;
        }();
        if (!request) return std::move(responder).reject(request.error_text());
        // The lambda is mutable because answering moves the responder out of its capture.
        m_dialogs->show_message(std::move(request).value(),
                                [responder = std::move(responder)](MessageResponse response) mutable {
                                    std::move(responder).resolve(response == MessageResponse::ok);
                                });
    }

    // {options} → the chosen path, a list of paths when `multiple`, or null when cancelled.
    void open(const CommandArgs& args, Responder responder) {
        // Two layers come back: an error when the options do not decode, and an empty optional
        // when the page sent none.
        auto options = args.optional<OpenRequest>("options");
        if (!options) return std::move(responder).reject(options.error_text());
        // value() unwraps the Result and value_or the optional, so a call without options goes on
        // with a default request.
        OpenRequest request = std::move(options).value().value_or(OpenRequest{});
        // Copied out now, because the request itself is moved away in the call that also builds
        // the callback needing this flag.
        const bool multiple = request.multiple;
        m_dialogs->choose_open(std::move(request), [multiple, responder = std::move(responder)](
                                                       Result<std::optional<std::vector<std::string>>> chosen) mutable {
            if (!chosen) return std::move(responder).reject(chosen.error_text());
            const auto& paths = *chosen;
            // No list and an empty list both answer null. This also keeps front() below from
            // running on an empty vector.
            if (!paths || paths->empty()) return std::move(responder).resolve(nullptr);
            // The request decides the shape of the answer, not the number of paths: one chosen
            // file "/a" answers ["/a"] with multiple set, and plain "/a" without it.
            if (multiple) return std::move(responder).resolve(Json(*paths));
            std::move(responder).resolve(Json(paths->front()));
        });
    }

    // {options} → the chosen path, or null when cancelled.
    void save(const CommandArgs& args, Responder responder) {
        // Unwrapped in the same two layers as in open: malformed options reject, absent ones
        // become a default request.
        auto options = args.optional<SaveRequest>("options");
        if (!options) return std::move(responder).reject(options.error_text());
        m_dialogs->choose_save(std::move(options).value().value_or(SaveRequest{}),
                               [responder = std::move(responder)](Result<std::optional<std::string>> chosen) mutable {
                                   if (!chosen) return std::move(responder).reject(chosen.error_text());
                                   // The outer layer is the Result, the inner one the optional
                                   // path. A cancelled dialog is therefore a success without a
                                   // path and resolves with null instead of rejecting.
                                   if (!*chosen) return std::move(responder).resolve(nullptr);
                                   std::move(responder).resolve(Json(**chosen));
                               });
    }

    // Borrowed from the host, whose dialogs must outlive the calls made here.
    NativeDialogs* m_dialogs = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace shell
}  // namespace trevalune
