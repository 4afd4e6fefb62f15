#include "shell/text_input_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/event_poll.h"

namespace trevalune::shell {

// What one stream reads: named outside an unnamed namespace, as the C type below holds it.
struct TextStreamState {
    std::string lead;
    std::size_t lead_read = 0;
    std::shared_ptr<StreamedText> text;
    // Raised by the text's writer at each change, for the source a waiting asynchronous read
    // polls: a descriptor, as no object of GLib's may be touched from the writer's thread. None
    // when the system gave none: reads then run on threads of GIO's.
    std::optional<platform::WakeSignal> changed;
};

}  // namespace trevalune::shell

extern "C" {

struct TrevaluneTextInputStream {
    GInputStream parent;
    trevalune::shell::TextStreamState* state;
};

struct TrevaluneTextInputStreamClass {
    GInputStreamClass parent_class;
};

static void trevalune_text_input_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(TrevaluneTextInputStream, trevalune_text_input_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, trevalune_text_input_stream_pollable_init))

}  // extern "C"

namespace trevalune::shell {
namespace {

TextStreamState& state_of(GInputStream* stream) { return *reinterpret_cast<TrevaluneTextInputStream*>(stream)->state; }
TextStreamState& state_of(GPollableInputStream* stream) { return state_of(G_INPUT_STREAM(stream)); }

void fail_text(GCancellable*, gpointer text) { static_cast<StreamedText*>(text)->fail(); }

// The lead's next bytes, if any are left.
std::optional<gssize> read_lead(TextStreamState& state, void* buffer, gsize count) {
    if (state.lead_read == state.lead.size()) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(count, state.lead.size() - state.lead_read);
    std::memcpy(buffer, state.lead.data() + state.lead_read, n);
    state.lead_read += n;
    return static_cast<gssize>(n);
}

gssize read_from_text(TextStreamState& state, void* buffer, gsize count, GError** error) {
    const std::optional<std::size_t> got =
        state.text->read(std::span<char>(static_cast<char*>(buffer), std::min<gsize>(count, G_MAXSSIZE)));
    if (got) return static_cast<gssize>(*got);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "The reply's text was not completed");
    return -1;
}

gssize read_text(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    TextStreamState& state = state_of(stream);
    if (count == 0) return 0;
    if (const auto lead = read_lead(state, buffer, count)) return *lead;
    // A cancelled read must not wait for bytes that may never come.
    const gulong handler =
        cancellable ? g_cancellable_connect(cancellable, G_CALLBACK(&fail_text), state.text.get(), nullptr) : 0;
    const gssize got = read_from_text(state, buffer, count, error);
    if (handler) g_cancellable_disconnect(cancellable, handler);
    return got;
}

gboolean close_text(GInputStream* stream, GCancellable*, GError**) {
    state_of(stream).text->fail();  // nothing once the text has ended
    return TRUE;
}

gboolean can_poll(GPollableInputStream* stream) { return state_of(stream).changed.has_value(); }

gboolean is_readable(GPollableInputStream* stream) {
    TextStreamState& state = state_of(stream);
    return state.lead_read < state.lead.size() || state.text->readable();
}

gssize read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    if (!is_readable(stream)) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "The reply's text is still being made");
        return -1;
    }
    TextStreamState& state = state_of(stream);
    if (count == 0) return 0;
    if (const auto lead = read_lead(state, buffer, count)) return *lead;
    return read_from_text(state, buffer, count, error);
}

// Ready when the descriptor of changes is, or at once when its ready time says so.
gboolean dispatch_ready(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback ? callback(data) : G_SOURCE_CONTINUE;
}
// The pollable source gives it a callback that does nothing (GIO's dummy), which goes by this.
gboolean no_callback(gpointer) { return G_SOURCE_CONTINUE; }
GSourceFuncs kReadyFuncs = {nullptr, nullptr, &dispatch_ready, nullptr, &no_callback, nullptr};

GSource* create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    TextStreamState& state = state_of(stream);
    GSource* ready = g_source_new(&kReadyFuncs, sizeof(GSource));
    g_source_add_unix_fd(ready, state.changed->fd(), G_IO_IN);
    // Changes from here on raise it again; one before is seen now.
    state.changed->clear();
    if (is_readable(stream)) g_source_set_ready_time(ready, 0);
    GSource* pollable = g_pollable_source_new_full(stream, ready, cancellable);
    g_source_unref(ready);
    return pollable;
}

}  // namespace
}  // namespace trevalune::shell

extern "C" {

static void trevalune_text_input_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<TrevaluneTextInputStream*>(object);
    // Once this returns, no writer raises the signal any more.
    self->state->text->on_change(nullptr);
    self->state->text->fail();
    delete self->state;
    G_OBJECT_CLASS(trevalune_text_input_stream_parent_class)->finalize(object);
}

static void trevalune_text_input_stream_class_init(TrevaluneTextInputStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = trevalune_text_input_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = trevalune::shell::read_text;
    G_INPUT_STREAM_CLASS(klass)->close_fn = trevalune::shell::close_text;
}

static void trevalune_text_input_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = trevalune::shell::can_poll;
    iface->is_readable = trevalune::shell::is_readable;
    iface->create_source = trevalune::shell::create_source;
    iface->read_nonblocking = trevalune::shell::read_nonblocking;
}

static void trevalune_text_input_stream_init(TrevaluneTextInputStream* self) { self->state = nullptr; }

}  // extern "C"

namespace trevalune::shell {

GInputStream* make_text_input_stream(std::string_view lead, std::shared_ptr<StreamedText> text) {
    auto* stream =
        static_cast<TrevaluneTextInputStream*>(g_object_new(trevalune_text_input_stream_get_type(), nullptr));
    auto* state = new TextStreamState;
    state->lead = lead;
    state->text = std::move(text);
    stream->state = state;
    if (Result<platform::WakeSignal> changed = platform::WakeSignal::open()) {
        state->changed.emplace(std::move(changed).value());
        state->text->on_change([state] { state->changed->raise(); });
    }
    return G_INPUT_STREAM(stream);
}

}  // namespace trevalune::shell
