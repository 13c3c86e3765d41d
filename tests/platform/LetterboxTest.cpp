// The canvas placement in windows of every shape, and the way back from window to canvas.
#include "platform/sdl/Letterbox.h"

#include <gtest/gtest.h>

namespace Velmora::Platform::Sdl {
namespace {

TEST(Letterbox, FitsAndMapsBothWays) {
    struct Case {
        float w, h, scale, ox, oy;
    };
    const Case cases[] = {
        {540, 960, 1, 0, 0},          // the reference size
        {1080, 1920, 2, 0, 0},        // same shape, twice as large
        {1000, 960, 1, 230, 0},       // too wide: bars left and right
        {540, 1200, 1, 0, 120},       // too tall: bars above and below
        {270, 1000, 0.5f, 0, 260},    // narrow
        {1920, 1080, 1.125f, 656.25f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const Letterbox b = Letterbox::Fit(c.w, c.h);
        EXPECT_FLOAT_EQ(b.scale, c.scale);
        EXPECT_FLOAT_EQ(b.offsetX, c.ox);
        EXPECT_FLOAT_EQ(b.offsetY, c.oy);
        // The canvas corners land on the inner corners of the bars, and back.
        const Engine::Vec2 topLeft = b.ToOutput(Engine::Vec2{0, 0}), bottomRight = b.ToOutput(Engine::kCanvasSize);
        EXPECT_FLOAT_EQ(topLeft.x, c.ox);
        EXPECT_FLOAT_EQ(bottomRight.y, c.h - c.oy);
        for (Engine::Vec2 p : {Engine::Vec2{0, 0}, Engine::Vec2{270, 480}, Engine::Vec2{12.5f, 900}}) {
            const Engine::Vec2 out = b.ToOutput(p);
            const Engine::Vec2 back = b.ToCanvas(out.x, out.y);
            EXPECT_NEAR(back.x, p.x, 1e-3);
            EXPECT_NEAR(back.y, p.y, 1e-3);
        }
    }
    // A click on a bar is outside the canvas, so it hits nothing.
    const Engine::Vec2 onBar = Letterbox::Fit(1000, 960).ToCanvas(10, 480);
    EXPECT_LT(onBar.x, 0);
    // A window of no size does not divide by zero.
    const Letterbox none = Letterbox::Fit(0, 0);
    EXPECT_EQ(none.scale, 1);
}

}  // namespace
}  // namespace Velmora::Platform::Sdl
