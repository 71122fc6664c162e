/*
 * Gathers shared files into two process-wide batches and posts each batch to the service as one
 * form. An add appends one value to every text of its batch, so the entries stay aligned by
 * position; a batch already at its limit goes through UploadShareList first. Sending builds the
 * body once, retries it, and empties the batch only on success. Each batch has its own lock, held
 * while it is sent, and no function here holds both. While logged out, adds do nothing and an
 * upload discards what is pending.
 */
#include "library/ShareBatches.h"

#include "core/SessionValues.h"
#include "platform/Deployment.h"
#include "service/OptimalServer.h"
#include "service/ServiceRequest.h"

#include <mutex>

namespace tdv::library {

namespace {

std::string safe(std::string text) {
    service::FormSafe(text);
    return text;
}

// Starts a new entry in a batch text: emptied for the first entry, "|" before the others.
void startValue(std::string& text, bool first) {
    // The caller decides by the entry count, not by whether the text is empty: an empty first
    // title followed by "B" must give "|B", or "B" would move to the first entry.
    if (first)
        text.clear();
    else
        text += '|';
}

std::string identityPairs(int count) {
    const core::SessionValues& s = core::session();
    std::string userId;
    core::SessionValues::Identity id;
    {
        // The id and the identity it belongs to are read together.
        platform::LockGuard g(s.loginStateLock());
        userId = s.sessionUserId();
        id = s.identity();
    }
    return "Num=" + std::to_string(count) + "&UserID=" + userId + "&Speed=" + id.connectionSpeed +
           "&TolvID=" + id.memberName;
}

// One form post; false when opening or sending failed.
bool postForm(const std::string& page, const std::string& body) {
    // A failed open arrives as an exception and becomes false, so sendBatch can retry it like a
    // failed send.
    try {
        service::ServiceRequest request;
        request.Open(page, "POST");
        // The service's reply to a share list or a report is never read.
        bool sent = request.Send(service::FormContentTypeHeader, body, service::ServiceRequest::Reply::Unread);
        request.Close();
        return sent;
    } catch (const std::exception&) {
        return false;
    }
}

void clear(Mp3Batch& b) {
    b.count = 0;
    // A text added to the batch also belongs here, in the values of AddToMp3Batch and in
    // mp3BatchBody.
    for (std::string* t : {&b.Name, &b.Path, &b.Freq, &b.Bits, &b.Genre, &b.Size, &b.Title, &b.Artist,
                           &b.Album, &b.Comment, &b.Year})
        t->clear();
}

void clear(OtherBatch& b) {
    b.count = 0;
    for (std::string* t : {&b.Name, &b.Path, &b.Size, &b.Type}) t->clear();
}

// Sends one batch under its lock, up to ten attempts back to back.
template <typename Batch>
bool sendBatch(Batch& batch, const char* page, std::string (*body)(const Batch&)) {
    // Held through all attempts, so no entry can be added between building the form and clearing
    // the batch; such an entry would be lost. Adds to this batch from other threads wait
    // meanwhile.
    platform::LockGuard guard(batch.lock);
    const std::string form = body(batch);
    for (int attempt = 0; attempt < UploadAttempts; ++attempt) {
        if (postForm(page, form)) {
            // Counted before clear, which sets the batch's count to 0.
            SharedFileCount() += batch.count;
            clear(batch);
            return true;
        }
    }
    return false;
}

}  // namespace

Mp3Batch& mp3Batch() {
    static Mp3Batch batch;
    return batch;
}

OtherBatch& otherBatch() {
    static OtherBatch batch;
    return batch;
}

// Atomic because the two batches add to it under different locks.
std::atomic<int>& SharedFileCount() {
    static std::atomic<int> count{0};
    return count;
}

void AddToMp3Batch(const std::string& fileName, const std::string& folder, const Mp3Info& info,
                   std::int64_t fileSize) {
    if (core::session().isLoggedOut()) return;
    Mp3Batch& b = mp3Batch();
    std::unique_lock<platform::RecursiveLock> guard(b.lock);
    if (b.count >= BatchLimit) {
        // Released because UploadShareList takes both locks in turn when the session has logged
        // out; keeping this one would mean holding two at once.
        guard.unlock();
        UploadShareList(UploadMp3);  // a failed send keeps the entries; the next add tries again
        guard.lock();
    }
    // Read only after the lock is held again: the send may have emptied the batch, and another
    // thread may have added to it since.
    const bool first = b.count == 0;
    const std::pair<std::string*, std::string> values[] = {
        {&b.Name, safe(fileName)},
        {&b.Path, safe(folder)},
        {&b.Freq, std::to_string(info.frequency)},
        {&b.Bits, std::to_string(info.bitrate)},
        {&b.Genre, std::to_string(info.genre)},
        {&b.Size, std::to_string(fileSize)},
        {&b.Title, safe(info.title)},
        {&b.Artist, safe(info.artist)},
        {&b.Album, safe(info.album)},
        {&b.Comment, safe(info.comment)},
        {&b.Year, safe(info.year)},
    };
    // Empty values are appended too. Titles "A", "" and "B" give "A||B", so the third title still
    // matches the third name.
    for (const auto& [text, value] : values) {
        startValue(*text, first);
        *text += value;
    }
    ++b.count;
}

void AddToOtherBatch(const std::string& fileName, const std::string& folder, std::int64_t fileSize,
                     MediaKind kind) {
    if (core::session().isLoggedOut()) return;
    OtherBatch& b = otherBatch();
    std::unique_lock<platform::RecursiveLock> guard(b.lock);
    if (b.count >= BatchLimit) {
        guard.unlock();
        UploadShareList(UploadOther);
        guard.lock();
    }
    // As for MP3 files, decided after a possible send; when that send failed, count is still 50 or
    // more and this entry is appended as one more.
    const bool first = b.count == 0;
    const std::pair<std::string*, std::string> values[] = {
        {&b.Name, safe(fileName)},
        {&b.Path, safe(folder)},
        {&b.Size, std::to_string(fileSize)},
        {&b.Type, std::string(1, kindLetter(kind))},
    };
    for (const auto& [text, value] : values) {
        startValue(*text, first);
        *text += value;
    }
    ++b.count;
}

std::string mp3BatchBody(const Mp3Batch& b) {
    return identityPairs(b.count) + "&Name=" + b.Name + "&Path=" + b.Path + "&Size=" + b.Size + "&Freq=" + b.Freq +
           "&Bits=" + b.Bits + "&Genre=" + b.Genre + "&Title=" + b.Title + "&Artist=" + b.Artist +
           "&Album=" + b.Album + "&Comment=" + b.Comment + "&Year=" + b.Year;
}

// The count goes out as Num in front of the joined texts, so an empty batch still gives a complete
// form with Num=0.
std::string otherBatchBody(const OtherBatch& b) {
    return identityPairs(b.count) + "&Name=" + b.Name + "&Path=" + b.Path + "&Size=" + b.Size + "&Type=" + b.Type;
}

bool UploadShareList(int mode) {
    if (core::session().isLoggedOut()) {
        {
            platform::LockGuard g(mp3Batch().lock);
            clear(mp3Batch());
        }
        {
            platform::LockGuard g(otherBatch().lock);
            clear(otherBatch());
        }
        SharedFileCount() = 0;
        return false;
    }
    // A failed MP3 batch ends the call, so with UploadBoth the other batch is not tried and stays
    // pending. An empty batch is posted as well.
    if ((mode == UploadBoth || mode == UploadMp3) && !sendBatch(mp3Batch(), Mp3SharePage, &mp3BatchBody))
        return false;
    if ((mode == UploadBoth || mode == UploadOther) && !sendBatch(otherBatch(), OtherSharePage, &otherBatchBody))
        return false;
    return true;
}

std::string leechReportBody(bool leech) {
    return service::noticeFormBody(platform::deployment()->FormNotice) + "&ID=" + core::session().sessionUserId() +
           (leech ? "&Leech=TRUE" : "&Leech=FALSE");
}

void PostLeechReport(bool leech) { postForm(LeechPage, leechReportBody(leech)); }


}  // namespace tdv::library
