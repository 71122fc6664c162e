/*
 * Turns environment variables, the password database and a caller's override into the paths the
 * program uses, and can end the process. The folder functions build on each other: an explicit
 * option wins, then an absolute XDG variable, then a default below the home folder. None of them
 * checks that the folder it names exists.
 */
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"

namespace tdv::platform {

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative ones are
// invalid and ignored), else the fallback under the home folder.
std::string xdgFolder(const char* variable, const char* homeRelative) {
    const std::string value = environment(variable);
    if (!value.empty() && value[0] == '/') return value;
    return joinPath(homeFolder(), homeRelative);
}

}  // namespace

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string homeFolder() {
    const std::string home = environment("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 for no fixed limit, hence the 16384 start; each ERANGE doubles the
    // buffer until it reaches 1 MiB.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (result && result->pw_dir && result->pw_dir[0]) return result->pw_dir;
    return "/";
}

std::string programFolder(const std::string& homeOption) {
    if (!homeOption.empty()) return homeOption;
    return joinPath(xdgFolder("XDG_DATA_HOME", ".local/share"), "tolvane-dovrel");
}

std::string registryRoot(const std::string& homeOption) {
    if (!homeOption.empty()) return joinPath(homeOption, "registry");
    return joinPath(xdgFolder("XDG_CONFIG_HOME", ".config"), "tolvane");
}

std::string executablePath() {
    std::vector<char> buf(1024);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink does not report truncation, so a result that fills the buffer may be cut and is
        // read again at twice the size.
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        if (buf.size() >= (1u << 16)) return {};
        buf.resize(buf.size() * 2);
    }
}

void exitProcess(int status) {
    // _exit runs no destructors or exit handlers and flushes nothing, so buffered output would be
    // lost without these calls.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace tdv::platform
