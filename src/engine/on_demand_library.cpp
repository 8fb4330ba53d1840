// A shared library loaded when the program first calls into it.
#include "engine/on_demand_library.h"

#include <dlfcn.h>

#include <mutex>

namespace sorvane::engine {
namespace {

/// dlopen and dlerror keep one error state per thread; lookups are few.
std::mutex& LoaderMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void* OnDemandLibrary::Symbol(const char* name) {
    std::lock_guard lock(LoaderMutex());
    if (!m_tried) {
        m_tried = true;
        m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) {
            const char* reason = ::dlerror();
            m_error = std::string(m_soname) + " could not be loaded" +
                      (reason != nullptr ? std::string(": ") + reason : std::string());
        }
    }
    if (m_handle == nullptr) return nullptr;
    void* symbol = ::dlsym(m_handle, name);
    if (symbol == nullptr && m_error.empty()) {
        m_error = std::string(m_soname) + " has no " + name;
    }
    return symbol;
}

std::string OnDemandLibrary::Error() const {
    std::lock_guard lock(LoaderMutex());
    return m_error;
}

const char* OnDemandLibrary::ErrorText() const {
    static thread_local std::string text;
    text = Error();
    return text.c_str();
}

}  // namespace sorvane::engine
