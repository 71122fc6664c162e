#pragma once
// The service's own files (database, its WAL and shared-memory files, the admin token)
// are for the service's user alone: files 0600, folders 0700.
#include <string>

namespace tdv::refservice {

// Makes the folder and its missing parents 0700. An existing folder is tightened only
// when it is the service's own (its default data folder): one named on the command line
// may be shared, as /tmp is.
bool preparePrivateFolder(const std::string& folder, bool tightenExisting, std::string& error);

// Creates the database file 0600 before SQLite opens it, since SQLite gives its WAL and
// shared-memory files the database's mode; tightens the three where they exist already.
bool prepareDatabaseFiles(const std::string& dbPath, std::string& error);

}  // namespace tdv::refservice
