#pragma once
// A text the page fetches from our scheme while it is still being made.

#include <gio/gio.h>

#include <memory>
#include <string_view>

#include "support/streamed_text.h"

namespace trevalune::shell {

// A stream of `lead`, then the bytes of `text` as they come, ending where the text ends. It is
// pollable, so WebKit's asynchronous reads wait on the window thread's loop without a thread
// (GIO would run each read of a plain stream on a thread of its own: ~0.2 ms for each of WebKit's
// 8 KiB reads, three times what the download takes); a blocking read waits for the bytes. Failed
// or cancelled reads, and the stream closed or let go before the end, fail the text, so its
// writer keeps no bytes nobody will read.
GInputStream* make_text_input_stream(std::string_view lead, std::shared_ptr<StreamedText> text);

}  // namespace trevalune::shell
