// The graphics card check, on DRM device folders made for the test.

#include "platform/graphics_device.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/scratch_dir.h"

namespace trevalune::platform {
namespace {

// A card alone is not enough: "card0" gives false, while "renderD128" beside it gives true.
TEST(GraphicsDevice, OnlyARenderNodeCounts) {
    struct Case {
        const char* what;
        std::vector<const char*> entries;
        bool expected;
    };
    const Case cases[] = {
        {"a card and its render node", {"by-path", "card0", "renderD128"}, true},
        {"a display-only card", {"card0"}, false},
        {"an empty folder", {}, false},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so no entry carries over to the next.
        testing::ScratchDir dri;
        // These are ordinary one-byte files, not devices, so the true case needs no real graphics
        // card.
        for (const char* entry : c.entries) std::ofstream(dri / entry).put('\0');
        EXPECT_EQ(has_render_node(dri.path()), c.expected) << c.what;
    }
    // A folder that does not exist gives a plain false, just as an empty one does.
    testing::ScratchDir scratch;
    EXPECT_FALSE(has_render_node(scratch / "no-dri")) << "no DRM folder at all (a container, a virtual display)";
}

}  // namespace
}  // namespace trevalune::platform
