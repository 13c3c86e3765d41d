// The damage regions of a frame.
#include "platform/sdl/DrawList.h"

namespace Velmora::Platform::Sdl {

void DirtyRegion::Add(const SDL_Rect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    SDL_Rect add = r;
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < _rects.size(); ++i)
            if (Touch(_rects[i], add)) {
                SDL_UnionRect(&_rects[i], &add, &add);
                _rects.erase(_rects.begin() + static_cast<long>(i));
                merged = true;
                break;
            }
    }
    _rects.push_back(add);
    if (_rects.size() > kMaxRects) {
        SDL_Rect hull = _rects[0];
        for (const auto& x : _rects) SDL_UnionRect(&hull, &x, &hull);
        _rects = {hull};
    }
}

}  // namespace Velmora::Platform::Sdl
