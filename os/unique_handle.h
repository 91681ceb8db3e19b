// Sole ownership of one operating-system handle: a descriptor, a directory stream, a kernel
// handle. The header names no platform type: the handle type and its closer are given where the
// handle is used, in a *_posix.cpp or *_win32.cpp file, so no program header needs a platform
// header for it.
#pragma once

// `Closer` provides `static T None()`, the value that owns nothing (-1 for a descriptor, null
// for a stream), and `static bool Close(T handle)`, which releases a handle that is not None()
// and reports whether the release succeeded.
template <typename T, typename Closer>
class UniqueHandle {
public:
    explicit UniqueHandle(T handle = Closer::None()) : m_handle(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    T Get() const { return m_handle; }
    bool Valid() const { return m_handle != Closer::None(); }

    // Releases the handle held, if any, and takes `handle` in its place.
    void Reset(T handle = Closer::None()) {
        if (Valid())
            Closer::Close(m_handle);
        m_handle = handle;
    }

    // Releases the handle now and reports whether that succeeded, for a handle whose release can
    // fail in a way that matters (a delayed write error shows at a descriptor's close). True
    // when nothing was held.
    bool Close() {
        const T handle = m_handle;
        m_handle = Closer::None();
        return handle == Closer::None() || Closer::Close(handle);
    }

private:
    T m_handle;
};
