// Native dialogs over GTK 3: message boxes and the file chooser (through the desktop portal when
// there is one). Every dialog is shown without a nested main loop and answers from its "response"
// signal.

#include <filesystem>
#include <string>
#include <utility>

#include "shell/gtk_services.h"
#include "support/unicode.h"

namespace trevalune::shell {
namespace {

// Turns the shell's dialog requests into GTK message boxes and native file choosers. Each call
// asks the stored function for the parent window, builds and configures the dialog, connects
// "response" and only then shows it. The caller's callback waits on the heap in a closure owned by
// that connection, and the handler moves it out before running it. Both choosers share one runner
// and one reader of the chosen names, and differ in how they wrap the outcome.
GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
        case MessageKind::warning:
            return GTK_MESSAGE_WARNING;
        case MessageKind::error:
            return GTK_MESSAGE_ERROR;
        case MessageKind::info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

MessageResponse message_response(int response) {
    if (response == GTK_RESPONSE_OK) return MessageResponse::ok;
    if (response == GTK_RESPONSE_CANCEL) return MessageResponse::cancel;
    return MessageResponse::closed;
}

// A heap-held callback handed through a GObject signal's user data; freed with the connection.
template <typename Callback>
struct SignalClosure {
    Callback callback;
    // GLib runs this when the connection's closure is finalised, whether or not "response" was
    // ever emitted, so a callback that was never called is freed too.
    static void destroy(gpointer data, GClosure*) { delete static_cast<SignalClosure*>(data); }
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        // An extension "png" becomes the pattern "*.png", while "*" stays as it is because "*.*"
        // would miss names without a dot. The joined string is a temporary that lives until the
        // call returns.
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
}

// Starts the chooser in `default_path`: a folder opens there, anything else names the file.
void apply_default_path(GtkFileChooser* chooser, const std::optional<std::string>& default_path, bool saving) {
    if (!default_path || default_path->empty()) return;
    // With an error code, a path that cannot be examined counts as no directory instead of
    // throwing.
    std::error_code ignored;
    const std::filesystem::path path(*default_path);
    if (std::filesystem::is_directory(path, ignored)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // For "/data/new.txt" the chooser starts in "/data". A bare "new.txt" has no parent, and a
    // missing parent is passed over, so the chooser keeps its own folder.
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ignored))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    // A name to save under need not exist yet, so it is only typed into the name field; for
    // opening, the full path selects a file.
    if (saving)
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    else
        gtk_file_chooser_set_filename(chooser, path.c_str());
}

// The chosen file names, which must be UTF-8 to reach the page.
Result<std::vector<std::string>> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    // One bad name fails the whole choice, even beside good ones. Each bad name replaces the one
    // before, so the error shows the last.
    std::optional<std::string> not_utf8;
    // The list and its strings belong to the caller. No names give a null list, which ends as an
    // empty vector.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
        std::string name(static_cast<const char*>(item->data));
        if (!is_valid_utf8(name))
            not_utf8 = utf8_lossy(name);
        else
            paths.push_back(std::move(name));
    }
    g_slist_free_full(names, g_free);
    if (not_utf8)
        return Error::of("The chosen path cannot be passed on because it is not UTF-8: " +
                         shortened_for_message(*not_utf8));
    return paths;
}

// The signal handlers capture nothing of this object, so a dialog already open does not depend on
// it staying alive.
class GtkDialogs final : public NativeDialogs {
public:
    // `parent` may return null but must itself be callable: an empty function would throw when a
    // dialog opens.
    explicit GtkDialogs(std::function<GtkWindow*()> parent) : m_parent(std::move(parent)) {}

    void show_message(MessageRequest request, UniqueFunction<void(MessageResponse)> done) override {
        GtkWindow* parent = m_parent();
        // The text goes in as the argument of "%s", so a percent sign in it is shown and not read
        // as a format.
        GtkWidget* dialog = gtk_message_dialog_new(
            parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            message_type(request.kind),
            request.buttons == MessageButtons::ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
            request.text.c_str());
        const std::string title = request.title.value_or(parent ? gtk_window_get_title(parent) : "");
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        using Closure = SignalClosure<UniqueFunction<void(MessageResponse)>>;
        // The callback is moved to the stack first, because destroying the dialog drops the
        // connection and the closure `data` points to. It runs last, when the box is already gone,
        // so it may open another dialog.
        g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
                                  auto callback = std::move(static_cast<Closure*>(data)->callback);
                                  gtk_widget_destroy(GTK_WIDGET(self));
                                  if (callback) callback(message_response(response));
                              }),
                              new Closure{std::move(done)}, &Closure::destroy, GConnectFlags{});
        gtk_widget_show(dialog);
    }

    void choose_open(OpenRequest request, OpenDone done) override {
        const GtkFileChooserAction action =
            request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        const std::string title = request.title.value_or(request.directory ? "Select Folder" : "Open");
        // The null labels leave the buttons to GTK's defaults. The new chooser is a plain object,
        // not a widget, and its one reference is passed on to run_chooser.
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(title.c_str(), m_parent(), action, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiple);
        add_filters(GTK_FILE_CHOOSER(chooser), request.filters);
        apply_default_path(GTK_FILE_CHOOSER(chooser), request.default_path, false);
        run_chooser(chooser, [done = std::move(done)](GtkFileChooser* self, bool accepted) mutable {
            // Cancelling is a success that holds no value; the error form is kept for names that
            // cannot be passed on.
            if (!accepted) return done(std::optional<std::vector<std::string>>{});
            auto paths = chosen_paths(self);
            if (!paths) return done(std::move(paths).error());
            done(std::optional<std::vector<std::string>>{std::move(paths).value()});
        });
    }

    void choose_save(SaveRequest request, SaveDone done) override {
        const std::string title = request.title.value_or("Save");
        GtkFileChooserNative* chooser =
            gtk_file_chooser_native_new(title.c_str(), m_parent(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        // GTK 3 leaves this off by default. With it on, replacing an existing file is confirmed
        // before the chooser reports acceptance.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        add_filters(GTK_FILE_CHOOSER(chooser), request.filters);
        apply_default_path(GTK_FILE_CHOOSER(chooser), request.default_path, true);
        run_chooser(chooser, [done = std::move(done)](GtkFileChooser* self, bool accepted) mutable {
            if (!accepted) return done(std::optional<std::string>{});
            auto paths = chosen_paths(self);
            if (!paths) return done(std::move(paths).error());
            // GTK leaves out choices that have no local file name, so an accepted chooser can
            // still yield none. That counts as cancelled, and front() needs at least one element.
            if (paths->empty()) return done(std::optional<std::string>{});
            done(std::optional<std::string>{paths->front()});
        });
    }

private:
    using ChooserDone = UniqueFunction<void(GtkFileChooser*, bool accepted)>;

    // Shows `chooser` modally and hands its answer to `done`; the chooser is released afterwards.
    static void run_chooser(GtkFileChooserNative* chooser, ChooserDone done) {
        using Closure = SignalClosure<ChooserDone>;
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        // The order is the reverse of show_message's: the callback reads the names from the
        // chooser, so the reference is dropped only after it returns. Until the response, that
        // reference keeps the chooser alive.
        g_signal_connect_data(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, int response, gpointer data) {
                                  auto callback = std::move(static_cast<Closure*>(data)->callback);
                                  // Native choosers report GTK_RESPONSE_ACCEPT, not the OK of
                                  // message boxes; every other response means cancelled.
                                  if (callback) callback(GTK_FILE_CHOOSER(self), response == GTK_RESPONSE_ACCEPT);
                                  g_object_unref(self);
                              }),
                              new Closure{std::move(done)}, &Closure::destroy, GConnectFlags{});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    // Called anew for each dialog, since a stored window pointer could outlive its window.
    std::function<GtkWindow*()> m_parent;
};

}  // namespace

std::unique_ptr<NativeDialogs> make_gtk_dialogs(std::function<GtkWindow*()> parent) {
    return std::make_unique<GtkDialogs>(std::move(parent));
}

}  // namespace trevalune::shell
