// A shared library loaded when the program first calls into it. The client
// libraries of PostgreSQL, libcurl and libmosquitto need a dozen more
// (Kerberos, LDAP, TLS, HTTP/2 …); loading them all at start-up took about
// 15 ms, more than a third of a short run, and most runs read captures
// without a server.
// Each is reached through functions of the same names that look up the
// library's own on their first call.
#pragma once

#include <string>

namespace sorvane::engine {

class OnDemandLibrary {
  public:
    /// `soname`: the library's file name as the loader finds it ("libpq.so.5").
    explicit OnDemandLibrary(const char* soname) : m_soname(soname) {}

    /// The library's function `name`, loading the library first; null when
    /// the library or the function is not there (Error() says why).
    template <class Function>
    Function* Find(const char* name) {
        return reinterpret_cast<Function*>(Symbol(name));
    }
    /// Why the library or a function could not be had; empty while all went well.
    std::string Error() const;
    /// Error() as a C string, for functions that stand in for the library's
    /// own: valid on this thread until its next call.
    const char* ErrorText() const;

  private:
    void* Symbol(const char* name);

    const char* m_soname;
    void* m_handle = nullptr;
    bool m_tried = false;
    std::string m_error;
};

}  // namespace sorvane::engine
