// What an opaque draw covers is neither drawn nor counted as a change: random lists of fills,
// opaque and translucent, drawn with RunClipped and kept frame by frame through FindChanges,
// against every draw of the list made one after the other.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/sdl/DrawList.h"

namespace Velmora::Platform::Sdl {
namespace {
// Renders random lists of rectangles in two ways and requires identical pixels. DrawEvery paints
// each draw in order and serves as the reference, while RunClipped paints the code under test into
// a surface kept from frame to frame. After the first frame that surface is repainted only inside
// the rectangles FindChanges reports, so a missed change stays visible as a difference. A second
// test measures how much area is reported when something changes beneath an opaque or a
// translucent screen.
constexpr int kW = 240, kH = 320;
// Leaves a border of 10 pixels at the sides and 20 at top and bottom, where only unowned draws can
// show.
const SDL_Rect kCanvas{10, 20, 220, 280};  // the owned draws are clipped to it

struct Target {
    // Declared before the renderer because that is created from it; the destructor releases them
    // in the opposite order.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    ~Target() {
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(surface);
    }
    // The pitch is in bytes, so dividing by 4 gives pixels per row. The mask drops alpha, and only
    // the colours are compared.
    Uint32 At(int x, int y) const { return static_cast<const Uint32*>(surface->pixels)[y * surface->pitch / 4 + x] & 0xFFFFFF; }
};

// Every draw, in order, clipped as the renderer clips it.
void DrawEvery(SDL_Renderer* r, const std::vector<DrawOp>& list) {
    for (const DrawOp& x : list) {
        SDL_RenderSetClipRect(r, x.owner ? &kCanvas : nullptr);
        SDL_SetRenderDrawBlendMode(r, x.blend);
        SDL_SetRenderDrawColor(r, x.color.r, x.color.g, x.color.b, x.color.a);
        SDL_RenderFillRectF(r, &x.dst);
    }
    SDL_RenderSetClipRect(r, nullptr);
}

int Differing(const Target& a, const Target& b) {
    int n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

class DrawListOcclusionTest : public ::testing::Test {
protected:
    // A fixed seed gives the same lists on each run. Adding or removing a call to Int changes
    // every list after it.
    std::mt19937 random{4242};
    int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); }
    // Only the addresses serve, as identities for draws. List uses slots 0 to 29 and newcomers in
    // Next take 40 to 63.
    int owners[64] = {};

    // About one fill in three is opaque and one in four is big, so that covering happens often.
    // Translucent alpha stops at 230, clearly short of opaque.
    DrawOp Fill(int owner, uint32_t seq) {
        DrawOp x;
        x.kind = DrawOp::Fill;
        const bool opaque = Int(0, 2) == 0;
        x.color = {static_cast<Uint8>(Int(0, 255)), static_cast<Uint8>(Int(0, 255)), static_cast<Uint8>(Int(0, 255)),
                   static_cast<Uint8>(opaque ? 255 : Int(20, 230))};
        x.blend = opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        x.owner = owner < 0 ? nullptr : &owners[owner];
        x.seq = seq;
        const bool big = Int(0, 3) == 0;
        const float w = static_cast<float>(big ? Int(120, 260) : Int(4, 90)), h = static_cast<float>(big ? Int(150, 340) : Int(4, 90));
        // Positions may run over every edge: a width of 90 gives a left side from -50 to 210
        // before snapping.
        x.dst = Snap({static_cast<float>(Int(-20, kW)) - w / 3, static_cast<float>(Int(-20, kH)) - h / 3, w, h});
        x.bounds = Bounds(x.dst);
        return x;
    }
    // The background: the whole output, unclipped, as the renderer's first draw.
    DrawOp Background() {
        DrawOp x;
        x.kind = DrawOp::Fill;
        x.color = {static_cast<Uint8>(Int(0, 255)), 16, 24, 255};
        x.dst = {0, 0, kW, kH};
        x.bounds = {0, 0, kW, kH};
        return x;
    }
    std::vector<DrawOp> List() {
        std::vector<DrawOp> list;
        list.push_back(Background());
        const int n = Int(4, 30);
        for (int i = 0; i < n; ++i) list.push_back(Fill(i, 0));
        return list;
    }
    // The next frame: draws changed, moved, gone or new, most the same.
    std::vector<DrawOp> Next(const std::vector<DrawOp>& drawn) {
        std::vector<DrawOp> list;
        list.push_back(Int(0, 5) == 0 ? Background() : drawn.front());
        for (size_t i = 1; i < drawn.size(); ++i) {
            const DrawOp& x = drawn[i];
            const bool hasSecond = i + 1 < drawn.size() && drawn[i + 1].owner == x.owner;
            // Of ten equal chances, 0 removes the draw, 1 replaces it under the same owner and
            // seq, 2 may add a second draw, and the rest keep it.
            const int what = Int(0, 9);
            if (what == 0) continue;  // gone
            // Subtracting the array start turns the owner's address back into its slot number. The
            // loop starts at 1, so the background, which has no owner, does not get here.
            list.push_back(what == 1 ? Fill(static_cast<int>(static_cast<const int*>(x.owner) - owners), x.seq) : x);
            // Added only behind a first draw without a second, right after it, so both draws of an
            // owner stay adjacent.
            if (what == 2 && x.seq == 0 && !hasSecond) list.push_back(Fill(static_cast<int>(static_cast<const int*>(x.owner) - owners), x.seq + 1));
        }
        if (Int(0, 2) == 0) list.push_back(Fill(Int(40, 63), 0));
        return list;
    }
};

TEST_F(DrawListOcclusionTest, TheCoveredIsNotDrawnAndTheKeptFrameStaysTheWholeFrame) {
    int frames = 0;
    for (int run = 0; run < 40; ++run) {
        std::vector<DrawOp> drawn = List();
        Target kept;
        RunClipped(kept.r, drawn, {0, 0, kW, kH}, kCanvas);
        {
            Target every;
            DrawEvery(every.r, drawn);
            ASSERT_EQ(Differing(kept, every), 0) << "run " << run << ": a whole frame";
        }
        for (int step = 0; step < 6; ++step, ++frames) {
            std::vector<DrawOp> list = Next(drawn);
            DirtyRegion dirty;
            FindChanges(list, drawn, kW, kH, kCanvas, dirty);
            for (const SDL_Rect& area : dirty.Rects()) {
                // A reported rectangle is cut to the output before drawing, and one that lies
                // wholly outside is skipped.
                SDL_Rect within;
                const SDL_Rect all{0, 0, kW, kH};
                if (SDL_IntersectRect(&area, &all, &within)) RunClipped(kept.r, list, within, kCanvas);
            }
            Target every;
            DrawEvery(every.r, list);
            ASSERT_EQ(Differing(kept, every), 0) << "run " << run << " step " << step;
            // The list just drawn becomes the base of the next comparison. The kept surface is not
            // redrawn in full within a run, so an error would carry on into later steps.
            drawn.swap(list);
        }
    }
    // 40 runs of 6 steps.
    EXPECT_EQ(frames, 240);
}

// A backdrop that changes under an opaque screen covering the canvas but a margin: only the
// margin is drawn again; under a translucent screen, all of it.
TEST_F(DrawListOcclusionTest, ABackdropThatChangesUnderAnOpaqueScreenDamagesOnlyWhatShows) {
    const auto list = [&](Uint8 screenAlpha, float backdropGrow) {
        std::vector<DrawOp> l;
        DrawOp backdrop;
        backdrop.kind = DrawOp::Fill;
        backdrop.color = {40, 60, 90, 255};
        backdrop.owner = &owners[0];
        // Reaches past the canvas on all sides and is clipped to it. Growing by 3 instead of 2
        // changes the rectangle, 226 by 286 against 224 by 284, but no visible pixel.
        backdrop.dst = Snap({kCanvas.x - backdropGrow, kCanvas.y - backdropGrow, kCanvas.w + 2 * backdropGrow, kCanvas.h + 2 * backdropGrow});
        backdrop.bounds = Bounds(backdrop.dst);
        l.push_back(backdrop);
        DrawOp screen;
        screen.kind = DrawOp::Fill;
        screen.color = {200, 200, 210, screenAlpha};
        screen.blend = screenAlpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        screen.owner = &owners[1];
        screen.dst = {static_cast<float>(kCanvas.x + 8), static_cast<float>(kCanvas.y + 8), static_cast<float>(kCanvas.w - 16), static_cast<float>(kCanvas.h - 16)};
        screen.bounds = Bounds(screen.dst);
        l.push_back(screen);
        return l;
    };
    // Adds up the rectangles' areas; any overlap would count twice.
    const auto area = [](const DirtyRegion& d) {
        int n = 0;
        for (const SDL_Rect& r : d.Rects()) n += r.w * r.h;
        return n;
    };
    DirtyRegion opaque, translucent;
    FindChanges(list(255, 3), list(255, 2), kW, kH, kCanvas, opaque);
    FindChanges(list(250, 3), list(250, 2), kW, kH, kCanvas, translucent);
    EXPECT_FALSE(opaque.Empty()) << "the margin shows the backdrop";
    // The canvas has 61600 pixels and the screen covers 204 by 264, or 53856, which leaves a
    // margin of 7744. The limit of 15400 leaves room for coarser rectangles.
    EXPECT_LT(area(opaque), kCanvas.w * kCanvas.h / 4);
    // Alpha 250 is almost opaque but still lets the backdrop through, so at least the full canvas
    // must be reported.
    EXPECT_GE(area(translucent), kCanvas.w * kCanvas.h);
}

}  // namespace
}  // namespace Velmora::Platform::Sdl
