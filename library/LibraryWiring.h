#pragma once
namespace tdv::library {

// Hands the library's steps to the session (rebuild, upload, count, leech report,
// share-folder thread).
void wireLibrary();

}  // namespace tdv::library
