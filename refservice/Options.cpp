/*
 * Turns the argument list into a filled Options or one error text, with the environment consulted
 * only for the default database path. Arguments are read left to right and the first bad one ends
 * the parse; a repeated switch replaces its earlier value, except that members add up. The small
 * parsers at the top check one value each and leave the caller's variable alone when they fail.
 * Paths that depend on other settings are worked out after the loop, once the database path is
 * settled.
 */
#include "refservice/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tdv::refservice {

namespace {

// Accepts one to five digits, so value stays at or below 99999 and cannot overflow before the
// range test: "65535" passes, "65536" does not. 0 passes too, and callers that need a real port
// refuse it themselves.
bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

bool plainHostText(const std::string& text) {
    if (text.empty()) return false;
    // Reading the bytes as unsigned makes those from 0x80 up fail the last test instead of turning
    // negative where char is signed. A colon passes.
    for (unsigned char c : text)
        if (c <= ' ' || c == '?' || c == '/' || c >= 0x7f) return false;
    return true;
}

// Takes each item of "A,B,...", in order; an empty text has none. False on an empty item,
// one `take` refuses, or more than maxItems.
template <class Take>
bool takeListed(const std::string& text, std::size_t maxItems, Take take) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        // The count is tested before the call, so an item past the limit never reaches take. Items
        // before a bad one have been taken already, which is why the callers collect into a local
        // list.
        if (++count > maxItems || !take(text.substr(pos, comma - pos))) return false;
        pos = comma + 1;
        // In "80," the comma is at 2 and the size is 3, so pos would equal the size and the loop
        // would end without seeing the empty last item. After a last item with no comma behind it,
        // comma equals the size and this test does not hold.
        if (comma + 1 == text.size()) return false;  // a trailing comma
    }
    return true;
}

// "PORT,PORT,..." of ports 1 to 65535.
bool parsePortList(const std::string& text, std::vector<std::uint16_t>& ports) {
    std::vector<std::uint16_t> out;
    const bool ok = takeListed(text, 1000, [&](const std::string& item) {
        int port = 0;
        if (!parsePort(item, port) || port == 0) return false;
        out.push_back(static_cast<std::uint16_t>(port));
        return true;
    });
    // The caller's list is replaced only when every item was good. An empty text is good and gives
    // an empty list, which is how the default ports are switched off.
    if (ok) ports = std::move(out);
    return ok;
}

// "ADDR:PORT" with a port from 0 to 65535.
bool parseListen(const std::string& text, std::string& host, int& port) {
    // Splits at the last colon, so the port is whatever follows it. parsePort runs last in the
    // test below, so host and port are either both written or both left as they were.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || !plainHostText(text.substr(0, colon)) ||
        !parsePort(text.substr(colon + 1), port))
        return false;
    host = text.substr(0, colon);
    return true;
}

// "ADDR:PORT,ADDR:PORT,..." with ports from 1 to 65535.
bool parseServerList(const std::string& text, std::vector<std::string>& servers) {
    std::vector<std::string> out;
    const bool ok = takeListed(text, 100, [&](const std::string& item) {
        std::string host;
        int port = 0;
        if (!parseListen(item, host, port) || port == 0) return false;
        // The item is kept as typed; host and port were split off only to check them.
        out.push_back(item);
        return true;
    });
    if (ok) servers = std::move(out);
    return ok;
}

// A decimal number greater than 0, nothing after it.
bool parseScale(const std::string& text, double& scale) {
    double value = 0;
    const char* last = text.data() + text.size();
    // The fixed format takes no exponent: "1e3" stops at the "e", end differs from last and the
    // text is refused, while "0.5" passes. from_chars can also read "inf" and "nan", which
    // isfinite turns away.
    auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    if (ec != std::errc() || end != last || !std::isfinite(value) || value <= 0) return false;
    scale = value;
    return true;
}

// The switches that take a value.
const std::vector<std::string>& valueSwitches() {
    // parseOptions accepts a value switch only if it is listed here, and its last branch takes
    // whatever no earlier branch matched as --public-host. A new name therefore needs a branch of
    // its own as well.
    static const std::vector<std::string> names = {
        "--listen",        "--db",                "--deployment",       "--add-member",
        "--public-host",   "--probe-listen",      "--probe-ports",      "--mirror-listen",
        "--redirector-listen", "--redirector-servers", "--admin-token-file", "--time-scale"};
    return names;
}

// A relative or empty XDG_DATA_HOME is passed over in favour of HOME. With HOME=/home/u alone the
// result is /home/u/.local/share/tolvane-refservice/service.db. error is set only when the result
// is empty.
std::string defaultDbPath(const EnvLookup& env, std::string& error) {
    auto xdg = env("XDG_DATA_HOME");
    if (xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg + "/tolvane-refservice/service.db";
    auto home = env("HOME");
    if (home && !home->empty()) return *home + "/.local/share/tolvane-refservice/service.db";
    error = "neither XDG_DATA_HOME nor HOME is set: give the database file with --db FILE";
    return {};
}

}  // namespace

// The defaults named here are plain text, not read from Options or the config structs, so a
// changed default must be changed here too.
std::string usageText() {
    return "usage: tolvane-refservice [--listen ADDR:PORT] [--db FILE] [--deployment FILE]\n"
           "                          [--add-member ID:PASSWORD]... [--public-host HOST[:PORT]]\n"
           "                          [--probe-listen ADDR:PORT] [--probe-ports PORT,PORT,...]\n"
           "                          [--mirror-listen ADDR:PORT]\n"
           "                          [--redirector-listen ADDR:PORT] [--redirector-servers ADDR:PORT,...]\n"
           "                          [--admin-token-file FILE] [--time-scale F] [--help]\n"
           "  --listen       address and port to listen on (default 127.0.0.1:28080; port 0 picks a free one)\n"
           "  --db           SQLite database (default $XDG_DATA_HOME/tolvane-refservice/service.db)\n"
           "  --deployment   deployment.ini shared with the clients (default: built-in settings)\n"
           "  --add-member   create or update a member before serving (repeatable)\n"
           "  --public-host  host the optimal-server reply names (default: the listen address)\n"
           "  --probe-listen address and port of the port-probe server (default 127.0.0.1:8885;\n"
           "                 port 0 picks a free one)\n"
           "  --probe-ports  the candidate ports the probe server offers, in order\n"
           "                 (default 8886,8887,8888,8889; empty for none)\n"
           "  --mirror-listen address and port of the update mirror (default 127.0.0.1:28081;\n"
           "                 port 0 picks a free one)\n"
           "  --redirector-listen address and port of the Napster redirector (default 127.0.0.1:8875;\n"
           "                 port 0 picks a free one)\n"
           "  --redirector-servers the Napster servers the redirector names in turn\n"
           "                 (default 127.0.0.2:8888; empty: it closes connections unanswered)\n"
           "  --admin-token-file the file holding the admin interface's token, made with a new\n"
           "                 random token (owner only) when missing (default: admin-token beside the\n"
           "                 database)\n"
           "  --time-scale   multiplies the clients' heartbeat periods a session may miss before it\n"
           "                 ends, as the client's own --time-scale (default 1)\n"
           "  --help         print this text and exit\n";
}

std::vector<std::string> switchNames() {
    std::vector<std::string> names = valueSwitches();
    names.push_back("--help");
    return names;
}

OptionsResult parseOptions(const std::vector<std::string>& args, const EnvLookup& env) {
    Options o;
    auto bad = [](const std::string& what) { return OptionsResult{std::nullopt, what}; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            // Splits at the first "=", so "--db=a=b" gives the value "a=b".
            auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so a bad switch later on the line is still reported.
            o.help = true;
            continue;
        }
        const auto& known = valueSwitches();
        if (std::find(known.begin(), known.end(), arg) == known.end()) return bad("unknown switch \"" + args[i] + "\"");
        // inlineValue tells "--probe-ports=", an empty value, from a switch with no value at all.
        // Otherwise the next argument is taken whatever it looks like, even if it starts with
        // "--".
        if (!inlineValue) {
            if (i + 1 >= args.size()) return bad(arg + " needs a value");
            value = args[++i];
        }
        if (arg == "--listen" || arg == "--probe-listen") {
            const bool probe = arg == "--probe-listen";
            if (!parseListen(value, probe ? o.probeHost : o.listenHost, probe ? o.probePort : o.listenPort))
                return bad(arg + " wants ADDR:PORT with a port from 0 to 65535, got \"" + value + "\"");
            // Once set, the flag stays set when a later --listen passes through this shared
            // branch.
            o.probeListenGiven = o.probeListenGiven || probe;
        } else if (arg == "--mirror-listen") {
            if (!parseListen(value, o.mirrorHost, o.mirrorPort))
                return bad(arg + " wants ADDR:PORT with a port from 0 to 65535, got \"" + value + "\"");
            o.mirrorListenGiven = true;
        } else if (arg == "--redirector-listen") {
            if (!parseListen(value, o.redirectorHost, o.redirectorPort))
                return bad(arg + " wants ADDR:PORT with a port from 0 to 65535, got \"" + value + "\"");
            o.redirectorListenGiven = true;
        } else if (arg == "--redirector-servers") {
            if (!parseServerList(value, o.redirectorServers))
                return bad("--redirector-servers wants ADDR:PORT with ports from 1 to 65535 separated by \",\", got \"" +
                           value + "\"");
        } else if (arg == "--probe-ports") {
            if (!parsePortList(value, o.probePorts))
                return bad("--probe-ports wants ports from 1 to 65535 separated by \",\", got \"" + value + "\"");
        } else if (arg == "--db") {
            if (value.empty()) return bad("--db needs a file name");
            o.dbPath = value;
        } else if (arg == "--admin-token-file") {
            if (value.empty()) return bad("--admin-token-file needs a file name");
            o.adminTokenPath = value;
        } else if (arg == "--time-scale") {
            if (!parseScale(value, o.timeScale))
                return bad("--time-scale wants a decimal number greater than 0, got \"" + value + "\"");
        } else if (arg == "--deployment") {
            if (value.empty()) return bad("--deployment needs a file name");
            o.deploymentPath = value;
        } else if (arg == "--add-member") {
            // The first colon ends the id, so a password may contain colons: "7:a:b" gives id "7"
            // and password "a:b". The error text leaves the value out, as it may hold a password.
            auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0)
                return bad("--add-member wants ID:PASSWORD");
            o.members.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        } else {
            // The port is parsed only to check it; publicHost keeps the whole text, with or
            // without a port.
            int port = 0;
            auto colon = value.rfind(':');
            std::string host = colon == std::string::npos ? value : value.substr(0, colon);
            if (!plainHostText(host) || (colon != std::string::npos && !parsePort(value.substr(colon + 1), port)))
                return bad("--public-host wants HOST or HOST:PORT, got \"" + value + "\"");
            o.publicHost = value;
        }
    }
    std::string error;
    // Worked out even when --db is given, because ownDataFolder is decided by comparing against
    // it. Its error matters only if the default is really needed, so --help works with neither
    // variable set.
    const std::string defaultDb = defaultDbPath(env, error);
    if (o.dbPath.empty() && !o.help) {
        o.dbPath = defaultDb;
        if (o.dbPath.empty()) return bad(error);
    }
    // Keeps the closing slash: "/d/service.db" gives "/d/". Without a slash npos + 1 wraps to 0
    // and the folder is empty.
    auto folderOf = [](const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); };
    // Compares the folders as text, so another file name in the default folder still counts as the
    // service's own.
    o.ownDataFolder = !defaultDb.empty() && folderOf(o.dbPath) == folderOf(defaultDb);
    // Must follow the choice of dbPath: "/d/service.db" gives "/d/admin-token", and a bare
    // "service.db" gives "admin-token" in the working directory.
    if (o.adminTokenPath.empty() && !o.dbPath.empty()) {
        const auto slash = o.dbPath.rfind('/');
        o.adminTokenPath = (slash == std::string::npos ? std::string() : o.dbPath.substr(0, slash + 1)) + "admin-token";
    }
    return OptionsResult{std::move(o), {}};
}

}  // namespace tdv::refservice
