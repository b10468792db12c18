/*
 * Holds one GObject reference per gobject_ptr: adopt takes over a reference the caller already
 * has, ref adds one, a copy adds one and the destructor drops one.
 */
#pragma once

#include <glib-object.h>

#include <utility>

#include "core/handle.hpp"

namespace sonavel {

// A strong reference to a GObject; `adopt` takes over a reference the caller owns.
template <typename T>
class gobject_ptr {
public:
    gobject_ptr() = default;
    static gobject_ptr adopt(T* object) { return gobject_ptr(object); }
    static gobject_ptr ref(T* object) { return gobject_ptr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    gobject_ptr(const gobject_ptr& other) : m_object(other.m_object) {
        if (m_object) g_object_ref(m_object);
    }
    gobject_ptr(gobject_ptr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    // The argument is taken by value and swapped in, so one body serves both copy and move
    // assignment, and the old object is released when the argument goes out of scope.
    gobject_ptr& operator=(gobject_ptr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~gobject_ptr() {
        if (m_object) g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit gobject_ptr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

using gchar_ptr = handle<gchar, g_free>;
using gerror_ptr = handle<GError, g_error_free>;
using gbytes_ptr = handle<GBytes, g_bytes_unref>;

}  // namespace sonavel
