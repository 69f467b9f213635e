// What the browser build's C++ library lacks of C++20, filled in from what its compiler has.
//
// The browser build compiles with Debian's emscripten (3.1.6), whose libc++ (13) predates two
// library pieces the code uses: std::make_unique_for_overwrite and std::bit_cast. The build
// includes this header before every file (web/CMakeLists.txt); each piece stands here only
// while the library's own feature-test macro says it is missing, so that a newer emscripten
// uses its own.
#pragma once

#include <bit>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <version>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
// An object or an array whose elements are default-initialised: plain values are left as they
// come, as the standard's own form leaves them.
template <class T>
    requires(!is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
    return unique_ptr<T>(new T);
}
template <class T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t count) {
    return unique_ptr<T>(new remove_extent_t<T>[count]);
}
}  // namespace std
#endif

#if !defined(__cpp_lib_bit_cast)
namespace std {
// The compiler's own bit cast, which is what the library's form is made of, usable in constant
// expressions as the standard's is.
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
