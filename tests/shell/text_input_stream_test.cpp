#include "shell/text_input_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace trevalune::shell {
namespace {

using StreamOwner = std::unique_ptr<GInputStream, decltype(&g_object_unref)>;

StreamOwner stream_of(std::shared_ptr<StreamedText> text) {
    return StreamOwner(make_text_input_stream("LEAD", std::move(text)), &g_object_unref);
}

struct ReadBack {
    std::string bytes;
    std::string error;  // empty: it reached the end
};

// Blocking reads, as a synchronous caller makes them.
ReadBack read_blocking(GInputStream* stream) {
    ReadBack back;
    char buffer[8192];
    for (;;) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
        if (n < 0) {
            back.error = error->message;
            g_error_free(error);
            return back;
        }
        if (n == 0) return back;
        back.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Asynchronous reads, as WebKit makes them, on a loop of this thread's own.
ReadBack read_async(GInputStream* stream) {
    struct Reading {
        ReadBack back;
        char buffer[8192];
        bool done = false;
        GInputStream* stream;
        static void next(Reading* self) {
            g_input_stream_read_async(self->stream, self->buffer, sizeof self->buffer, G_PRIORITY_DEFAULT, nullptr,
                                      &Reading::got, self);
        }
        static void got(GObject*, GAsyncResult* result, gpointer raw) {
            auto* self = static_cast<Reading*>(raw);
            GError* error = nullptr;
            const gssize n = g_input_stream_read_finish(self->stream, result, &error);
            if (n < 0) {
                self->back.error = error->message;
                g_error_free(error);
                self->done = true;
            } else if (n == 0) {
                self->done = true;
            } else {
                self->back.bytes.append(self->buffer, static_cast<std::size_t>(n));
                next(self);
            }
        }
    } reading{};
    reading.stream = stream;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Reading::next(&reading);
    while (!reading.done) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return reading.back;
}

// The lead, then the text written in pieces on another thread while it is read, whole and in
// order, by either kind of read; the end comes only once the text is ended, and a text that fails
// part way fails the read after what came before it.
TEST(TextInputStream, ReadsTheLeadThenTheTextAsItComes) {
    std::string whole;
    for (int i = 0; i < 300'000; ++i) whole += static_cast<char>(i % 251);
    struct Case {
        const char* name;
        ReadBack (*read)(GInputStream*);
        bool ends;
    };
    for (const Case& c :
         {Case{"blocking", &read_blocking, true}, Case{"asynchronous", &read_async, true},
          Case{"blocking, failed", &read_blocking, false}, Case{"asynchronous, failed", &read_async, false}}) {
        auto text = std::make_shared<StreamedText>();
        const StreamOwner stream = stream_of(text);
        std::thread writer([&] {
            for (std::size_t at = 0; at < whole.size(); at += 7001)
                text->append(std::string_view(whole).substr(at, 7001));
            if (c.ends) {
                text->complete();
                text->end_if(whole.size());
            } else {
                while (text->held() != 0) std::this_thread::yield();  // all of it read first
                text->fail();
            }
        });
        const ReadBack back = c.read(stream.get());
        writer.join();
        EXPECT_TRUE(back.bytes == "LEAD" + whole) << c.name << ": " << back.bytes.size();
        EXPECT_EQ(back.error, c.ends ? "" : "The reply's text was not completed") << c.name;
    }
}

// A stream let go, or closed, before its end: the text keeps nothing more for it.
TEST(TextInputStream, LetGoUnreadOrClosedFailsTheText) {
    for (const bool close : {false, true}) {
        auto text = std::make_shared<StreamedText>();
        StreamOwner stream = stream_of(text);
        text->append(std::string(1 << 20, 'x'));
        if (close)
            EXPECT_TRUE(g_input_stream_close(stream.get(), nullptr, nullptr));
        else
            stream.reset();
        EXPECT_EQ(text->held(), 0U) << close;
        text->append("more");
        EXPECT_EQ(text->held(), 0U) << close;
        text->complete();
        EXPECT_FALSE(text->end_if(text->size())) << close;
    }
}

}  // namespace
}  // namespace trevalune::shell
