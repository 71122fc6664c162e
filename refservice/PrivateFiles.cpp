/*
 * Prepares the folders and database files with owner-only access, stopping at the first failure
 * with a text that names the path.
 */
#include "refservice/PrivateFiles.h"

#include "platform/FileMode.h"
#include "platform/Files.h"

namespace tdv::refservice {

bool preparePrivateFolder(const std::string& folder, bool tightenExisting, std::string& error) {
    if (folder.empty()) return true;
    if (platform::isDirectory(folder)) {
        if (tightenExisting && !platform::restrictToOwner(folder)) {
            error = folder + ": cannot make the folder private to its owner";
            return false;
        }
        return true;
    }
    // Climbs until it meets an existing folder or an empty path, then creates downwards. Passing
    // false leaves an existing parent's mode alone, even when the caller asked for tightening.
    if (!preparePrivateFolder(platform::parentFolder(folder), false, error)) return false;
    if (!platform::makeDirectory(folder) || !platform::restrictToOwner(folder)) {
        error = folder + ": cannot make the folder";
        return false;
    }
    return true;
}

bool prepareDatabaseFiles(const std::string& dbPath, std::string& error) {
    if (!platform::createPrivateFileIfMissing(dbPath)) {
        error = dbPath + ": cannot create the database file";
        return false;
    }
    // The database was just created if missing; the other two are skipped when absent.
    for (const std::string& path : {dbPath, dbPath + "-wal", dbPath + "-shm"}) {
        if (platform::fileExists(path) && !platform::restrictToOwner(path)) {
            error = path + ": cannot make the file private to its owner";
            return false;
        }
    }
    return true;
}

}  // namespace tdv::refservice
