// One line per goal in every benchmark's output, in the form bench/all-goals.sh collects:
//   row | FIGURE | goal <= 1.2 | min A | median B | max C | met
// A goal is judged on the median of the turns (or on a figure of the whole run, shown after the
// verdict); min and max show the spread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Velmora::Bench {

// The window benchmarks' two setups: pure CPU (SDL's software renderer drawing straight into
// the window's pixels, SDL_FRAMEBUFFER_ACCELERATION=0), the yardstick; otherwise SDL puts an
// OpenGL texture (Mesa's llvmpipe here) behind the software renderer's frame, reported second.
inline bool PureCpu() {
    const char* hint = std::getenv("SDL_FRAMEBUFFER_ACCELERATION");
    return hint && (std::string(hint) == "0" || std::string(hint) == "false");
}
inline std::string SetupSuffix() { return PureCpu() ? "" : " [GL/llvmpipe setup]"; }
inline const char* SetupName() {
    return PureCpu() ? "pure CPU: software renderer, SDL_FRAMEBUFFER_ACCELERATION=0"
                     : "GL: software renderer with SDL's framebuffer texture (llvmpipe behind the window)";
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// atMost: the goal is an upper bound (else a lower one); goal < 0: a figure without a goal.
// judged: where the goal is on one figure of the whole run (a percentile of all its samples),
// that figure decides and is shown after the verdict; v then only shows the spread.
inline void Row(const std::string& figure, const std::vector<double>& v, double goal, bool atMost, const char* format = "%.3g",
                const double* judged = nullptr) {
    if (v.empty()) return;
    auto num = [format](double x) {
        char b[64];
        // Three significant digits, whole numbers from 100 to a million.
        std::snprintf(b, sizeof b, std::string(format) == "%.3g" && std::abs(x) >= 100 && std::abs(x) < 1e6 ? "%.0f" : format, x);
        return std::string(b);
    };
    const double m = Median(v);
    std::string goalText = "-", verdict = "-";
    if (goal >= 0) {
        goalText = std::string(atMost ? "<= " : ">= ") + num(goal);
        const double x = judged ? *judged : m;
        verdict = (atMost ? x <= goal : x >= goal) ? "met" : "not met";
        if (judged) verdict += " (whole run: " + num(x) + ")";
    }
    std::printf("row | %s | goal %s | min %s | median %s | max %s | %s\n", figure.c_str(), goalText.c_str(),
                num(*std::min_element(v.begin(), v.end())).c_str(), num(m).c_str(), num(*std::max_element(v.begin(), v.end())).c_str(),
                verdict.c_str());
    std::fflush(stdout);
}

}  // namespace Velmora::Bench
