#include "platform/HttpLibrary.h"

#include "platform/EnvironmentOverlay.h"

// The program's own definitions of these functions stand in for the library's.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tdv::platform {

namespace {

constexpr const char* LibraryName = "libcurl.so.4";

struct HttpLibraryFunctions {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
    std::string error;  // why the library is not there; empty once loaded
};

template <typename Function>
bool bind(void* library, const char* name, Function& out, std::string& error) {
    out = reinterpret_cast<Function>(::dlsym(library, name));
    if (!out && error.empty()) error = std::string(LibraryName) + " has no " + name;
    return out != nullptr;
}

// GnuTLS comes with the library's LDAP and RTMP support and, unless told otherwise, sets
// itself up in its constructor (about 1 MB resident); those two call gnutls_global_init
// themselves when they need TLS, and the library's own TLS is OpenSSL.
void* openLibrary() {
    void* library = nullptr;
    withEnvironmentVariable("GNUTLS_NO_IMPLICIT_INIT", "1", [&] { library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL); });
    return library;
}

HttpLibraryFunctions loadFunctions() {
    HttpLibraryFunctions f;
    void* library = openLibrary();
    if (!library) {
        const char* reason = ::dlerror();
        f.error = reason ? reason : std::string("cannot load ") + LibraryName;
        return f;
    }
    std::string& e = f.error;
    const bool all = bind(library, "curl_global_init", f.globalInit, e) && bind(library, "curl_easy_init", f.easyInit, e) &&
                     bind(library, "curl_easy_cleanup", f.easyCleanup, e) &&
                     bind(library, "curl_easy_perform", f.easyPerform, e) &&
                     bind(library, "curl_easy_setopt", f.easySetopt, e) &&
                     bind(library, "curl_easy_getinfo", f.easyGetinfo, e) &&
                     bind(library, "curl_easy_strerror", f.easyStrerror, e) &&
                     bind(library, "curl_slist_append", f.slistAppend, e) &&
                     bind(library, "curl_slist_free_all", f.slistFreeAll, e);
    if (!all) {
        ::dlclose(library);
        HttpLibraryFunctions failed;
        failed.error = e;
        return failed;
    }
    return f;
}

// Loaded once for the life of the process and never unloaded: its functions are called
// from any thread. Readers after the call_once see the whole table.
const HttpLibraryFunctions& functions() {
    static std::once_flag once;
    static HttpLibraryFunctions loaded;
    std::call_once(once, [] {
        loaded = loadFunctions();
        if (!loaded.error.empty()) std::fprintf(stderr, "tolvane-dovrel: %s\n", loaded.error.c_str());
    });
    return loaded;
}

bool loaded() { return functions().error.empty(); }

}  // namespace

void preloadHttpLibrary() {
    std::thread([] { functions(); }).detach();
}

bool loadHttpLibrary(std::string* error) {
    const HttpLibraryFunctions& f = functions();
    if (error) *error = f.error;
    return f.error.empty();
}

}  // namespace tdv::platform

using tdv::platform::functions;
using tdv::platform::loaded;

// Without the library every call fails the way the library's own calls fail, so the
// callers' error paths (a request that could not be made) take over.
extern "C" {

CURLcode curl_global_init(long flags) { return loaded() ? functions().globalInit(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return loaded() ? functions().easyInit() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
    if (handle && loaded()) functions().easyCleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) { return loaded() ? functions().easyPerform(handle) : CURLE_FAILED_INIT; }

// The option's number says the type of its one argument.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!loaded()) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = functions().easySetopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = functions().easySetopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = functions().easySetopt(handle, option, va_arg(args, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = functions().easySetopt(handle, option, va_arg(args, curl_off_t));
    } else {
        result = functions().easySetopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every item of information is written through the one pointer argument.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!loaded()) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return functions().easyGetinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
    return loaded() ? functions().easyStrerror(code) : "the HTTP library could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return loaded() ? functions().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list && loaded()) functions().slistFreeAll(list);
}

}  // extern "C"
