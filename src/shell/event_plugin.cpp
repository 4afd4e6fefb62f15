// The core "event" area: the page's subscriptions to back-end events, and emission from the page.

#include <array>

#include "shell/event_hub.h"
#include "shell/plugin.h"

namespace trevalune {
namespace shell {
namespace {

// A type of its own, so that decoding an event name also checks it; as a plain string it would
// pass unchecked.
struct EventName {
    std::string text;
};

}  // namespace
}  // namespace shell

// listen and emit both decode their event through this, so a name such as "job done", with its
// space, is refused before it reaches the hub.
template <>
struct JsonDecoder<shell::EventName> {
    static Result<shell::EventName> decode(const Json& value) {
        TRY_ASSIGN(std::string text, decode_json<std::string>(value));
        if (!shell::is_valid_event_name(text))
            return Error::of("event names use only letters, digits, `-`, `/`, `:` and `_`");
        return shell::EventName{std::move(text)};
    }
};

namespace shell {
namespace {

// Hands the page's subscriptions and emissions to the host's EventHub. Each command decodes and
// acts inside a lambda that runs at once, and answer_with takes its Result, so one path serves
// both success and error.
class EventPlugin final : public Plugin {
public:
    std::string_view area() const override { return "event"; }

    Result<void> initialise(PluginHost& host) override {
        m_events = &host.events;
        return {};
    }

    bool handle(std::string_view command, const CommandArgs& args, Responder& responder) override {
        static constexpr std::array<PluginCommand<EventPlugin>, 3> kCommands{{
            {"listen", &EventPlugin::listen},
            {"unlisten", &EventPlugin::unlisten},
            {"emit", &EventPlugin::emit},
        }};
        return dispatch_plugin_command(*this, kCommands, command, args, responder);
    }

private:
    // {event, eventId} → eventId
    void listen(const CommandArgs& args, Responder responder) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(EventName event, args.required<EventName>("event"));
            TRY_ASSIGN(std::uint64_t handler, args.required<std::uint64_t>("eventId"));
            // Comes after both arguments have decoded, so a bad eventId leaves the subscriptions
            // as they were. An id already in use switches to the new event.
            m_events->listen(std::move(event.text), handler);
            return Json(handler);
        }());
    }

    // {eventId} → null
    void unlisten(const CommandArgs& args, Responder responder) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(std::uint64_t handler, args.required<std::uint64_t>("eventId"));
            // The hub ignores an id it does not know, so unlistening twice also answers null.
            m_events->unlisten(handler);
            return Json(nullptr);
        }());
    }

    // {event, payload} → null; delivered to the page's listeners like a back-end event.
    void emit(const CommandArgs& args, Responder responder) {
        answer_with(std::move(responder), [&]() -> Result<Json> {
            TRY_ASSIGN(EventName event, args.required<EventName>("event"));
            TRY_ASSIGN(std::optional<AnyJson> payload, args.optional<AnyJson>("payload"));
            // A missing payload goes out as null. The page is not told whether anyone listened, as
            // the result of emit is dropped.
            m_events->emit(event.text, payload ? payload->value : Json(nullptr));
            return Json(nullptr);
        }());
    }

    // Borrowed from the host and set by initialise, which must come before any command.
    EventHub* m_events = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace shell
}  // namespace trevalune
