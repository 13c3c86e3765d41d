// The few C++20 library pieces that the web build's standard library (LLVM's libc++ 14) lacks,
// in one place: coroutines (there in <experimental/coroutine>, in namespace std::experimental)
// and std::from_chars for floating-point numbers. Elsewhere this header only includes <coroutine>
// and <charconv>.
#pragma once

#include <charconv>
#include <system_error>

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::noop_coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
#include <cerrno>
#include <cstdlib>
#include <string>

namespace std {
namespace velmora_compat {
// As from_chars with chars_format::general: an optional '-', then a decimal number with an
// optional exponent, "inf", "infinity" or "nan"; no blanks, '+' or hexadecimal. The C library's
// strtod reads numbers with a full stop here (no locale changes it).
template <class T>
from_chars_result ParseFloat(const char* first, const char* last, T& value) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || !((*p >= '0' && *p <= '9') || *p == '.' || *p == 'i' || *p == 'I' || *p == 'n' || *p == 'N'))
        return {first, errc::invalid_argument};
    if (last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // "0x..." reads as the number 0 followed by other text, as from_chars does.
        value = static_cast<T>(first[0] == '-' ? -0.0 : 0.0);
        return {p + 1, errc{}};
    }
    const string text(first, last);
    char* end = nullptr;
    errno = 0;
    const long double v = strtold(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    const T narrowed = static_cast<T>(v);
    if (v != 0 && v == v && narrowed == 0) return {stop, errc::result_out_of_range};
    if ((v < 0 ? -v : v) != __builtin_huge_vall() && (narrowed == static_cast<T>(__builtin_huge_vall()) ||
                                                      narrowed == -static_cast<T>(__builtin_huge_vall())))
        return {stop, errc::result_out_of_range};
    value = narrowed;
    return {stop, errc{}};
}
}  // namespace velmora_compat

inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    return velmora_compat::ParseFloat(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    return velmora_compat::ParseFloat(first, last, value);
}
}  // namespace std
#endif
