#pragma once
// The texts the transfer engine shows, and the number formats of its progress figures
// (1 KB = 1024 bytes).
#include <cstdint>
#include <string>
#include <string_view>

namespace tdv::transfer {

// Status words.
inline constexpr const char* StatusConnected = "Connected";
inline constexpr const char* StatusQueued = "Queued";
inline constexpr const char* StatusDownloadLimit = "Download Limit";
inline constexpr const char* StatusGettingFrom = "Getting from";
inline constexpr const char* StatusSendingTo = "Sending to";
inline constexpr const char* StatusPausedAtOtherEnd = "Paused at other end";
inline constexpr const char* StatusQueuedLocally = "Queued locally";
inline constexpr const char* QueuedRemotely = "Queued remotely";  // sent to the peer
inline constexpr const char* StatusWaiting = "Waiting";
inline constexpr const char* StatusReadyToSend = "Ready to send";
inline constexpr const char* VisitorName = "Visitor";

// Terminal texts; %s is the record's peer name.
inline constexpr const char* CompletedDownloadFrom = "Completed download from %s";
inline constexpr const char* CompletedUploadTo = "Completed upload to %s";
inline constexpr const char* LostWhileDownloadingFrom = "Lost connection while downloading from %s";
inline constexpr const char* LostWhileUploadingTo = "Lost connection while uploading to %s";
inline constexpr const char* PeerCancelledDownload = "%s cancelled download";
inline constexpr const char* PeerCancelledUploading = "%s cancelled uploading";

// History lines.
inline constexpr const char* ConnectingToServerLine = "Connecting to Tolvane Server...\r\n";
inline constexpr const char* FileNotFoundLine = "RX file not found on other machine\r\n";
inline constexpr const char* NotOverwritingLine = "Decided not to overwrite %s!\r\n";
inline constexpr const char* DownloadingFromYourselfLine = "Oops, you are downloading %s from yourself!\r\n";
inline constexpr const char* PeerLoggedOutLine = "User with the requested song has logged out!\r\n";

// Errors of the record constructors.
inline constexpr const char* NoBuffError = "no buff";
inline constexpr const char* BadFileFormatError = "bad file format";

// The format with its one "%s" replaced by the text, taken as it is.
std::string withText(std::string_view format, std::string_view text);

// "%.2f" of the rate in KB per second.
std::string formatRate(std::int64_t bytesPerSecond);
// The time left at the rate: "%d hr %d min", "%d min" (above five minutes), "%d min %d sec"
// or "%d sec". rate must be above 0.
std::string formatTimeLeft(std::int64_t total, std::int64_t done, std::int64_t bytesPerSecond);
// "%d" of done * 100 / total, rounded.
std::string formatPercent(std::int64_t done, std::int64_t total);
// "%.0fK of %.0fK (at %.0fK/sec)".
std::string formatProgress(std::int64_t doneBytes, std::int64_t totalBytes, std::int64_t bytesPerSecond);

}  // namespace tdv::transfer
