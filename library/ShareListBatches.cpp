/*
 * Gathers shared files into two pending form texts, one for MP3s and one for other files, and
 * posts each as a single form. An add appends one value to each field text under that batch's
 * lock, after first sending a batch that is already full. A send puts the session's identity in
 * front of the texts, and only a successful post empties the batch and raises the shared total, so
 * entries survive a failed one. Being logged out empties both batches instead.
 */
#include "library/ShareListBatches.h"

#include "platform/Deployment.h"
#include "service/session/OptimalServer.h"
#include "service/http/ServiceRequest.h"

#include <mutex>

namespace tdv::library {

namespace {

// Works on its own copy because FormSafe edits the text in place, so the caller's string stays as
// it was.
std::string safe(std::string text) {
    service::FormSafe(text);
    return text;
}

// Starts a new entry in a batch text: emptied for the first entry, "|" before the others.
void startValue(std::string& text, bool first) {
    // The count decides this, not whether the text is empty: a first entry may have an empty
    // value. Titles "" and "B" must give "|B", or the title positions would no longer match the
    // names.
    if (first)
        text.clear();
    else
        text += '|';
}

// Takes the entries part of a batch, so the lock that the sender is holding is left alone.
void clear(Mp3Entries& b) {
    b.count = 0;
    for (std::string* t : {&b.Name, &b.Path, &b.Freq, &b.Bits, &b.Genre, &b.Size, &b.Title, &b.Artist,
                           &b.Album, &b.Comment, &b.Year})
        t->clear();
}

void clear(OtherEntries& b) {
    b.count = 0;
    for (std::string* t : {&b.Name, &b.Path, &b.Size, &b.Type}) t->clear();
}

// The form bodies as posted, after the identity pairs.
std::string fieldsOf(const Mp3Entries& b) {
    return "&Name=" + b.Name + "&Path=" + b.Path + "&Size=" + b.Size + "&Freq=" + b.Freq + "&Bits=" + b.Bits +
           "&Genre=" + b.Genre + "&Title=" + b.Title + "&Artist=" + b.Artist + "&Album=" + b.Album +
           "&Comment=" + b.Comment + "&Year=" + b.Year;
}

std::string fieldsOf(const OtherEntries& b) {
    return "&Name=" + b.Name + "&Path=" + b.Path + "&Size=" + b.Size + "&Type=" + b.Type;
}

}  // namespace

ShareListBatches::ShareListBatches(const core::SessionValues& values, platform::Clock& clock,
                                   UnfinishedFileCheck isUnfinished)
    : values_(values), clock_(clock), isUnfinished_(std::move(isUnfinished)) {}

bool ShareListBatches::leftOut(const std::string& fileName, const std::string& folder) const {
    // The check takes the folder first and the name second, the reverse of this method's own
    // order.
    return values_.isLoggedOut() || (isUnfinished_ && isUnfinished_(folder, fileName));
}

std::string ShareListBatches::identityPairs(int count) const {
    std::string userId;
    core::SessionValues::Identity id;
    {
        // The id and the identity it belongs to are read together.
        platform::LockGuard g(values_.loginStateLock());
        userId = values_.sessionUserId();
        id = values_.identity();
    }
    // Built from the local copies, after the login lock is released.
    return "Num=" + std::to_string(count) + "&UserID=" + userId + "&Speed=" + id.connectionSpeed +
           "&TolvID=" + id.memberName;
}

// One form post; false when opening or sending failed.
bool ShareListBatches::postForm(const std::string& page, const std::string& body) {
    // An exception counts as a failed post, so sendBatch can go on to its next attempt.
    try {
        service::ServiceRequest request(clock_, values_);
        request.Open(page, "POST");
        // The service's reply to a share list or a report is never read.
        bool sent = request.Send(service::FormContentTypeHeader, body, service::ServiceRequest::Reply::Unread);
        request.Close();
        return sent;
    } catch (const std::exception&) {
        return false;
    }
}

// Sends one batch under its lock, up to ten attempts back to back.
template <typename Batch>
bool ShareListBatches::sendBatch(Batch& batch, const char* page) {
    // Held through all attempts, so adds to this batch wait meanwhile. That is why the form can be
    // built once and why the count added below is the count that was posted.
    platform::LockGuard guard(batch.lock);
    const std::string form = identityPairs(batch.count) + fieldsOf(batch);
    for (int attempt = 0; attempt < UploadAttempts; ++attempt) {
        if (postForm(page, form)) {
            // Must come before clear, which sets the count to 0.
            sharedFileCount_ += batch.count;
            clear(batch);
            return true;
        }
    }
    return false;
}

void ShareListBatches::AddToMp3Batch(const std::string& fileName, const std::string& folder, const Mp3Info& info,
                                 std::int64_t fileSize) {
    if (leftOut(fileName, folder)) return;
    Mp3Batch& b = mp3_;
    std::unique_lock<platform::RecursiveLock> guard(b.lock);
    if (b.count >= BatchLimit) {
        // Released first because UploadShareList takes the locks itself, and when logged out it
        // takes both in turn; a thread never waits for one batch's lock while holding the other's.
        guard.unlock();
        UploadShareList(UploadMp3);  // a failed send keeps the entries; the next add tries again
        guard.lock();
    }
    // Read after the possible upload. With 50 pending, a successful send makes this entry the
    // first of a new batch; after a failed one it becomes the 51st.
    const bool first = b.count == 0;
    // All values are made before any text changes. Each entry must add one value to every text,
    // since the n-th values together describe the n-th file.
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
    for (const auto& [text, value] : values) {
        startValue(*text, first);
        *text += value;
    }
    ++b.count;
}

void ShareListBatches::AddToOtherBatch(const std::string& fileName, const std::string& folder, std::int64_t fileSize,
                                   MediaKind kind) {
    if (leftOut(fileName, folder)) return;
    OtherBatch& b = other_;
    std::unique_lock<platform::RecursiveLock> guard(b.lock);
    // Same steps as in AddToMp3Batch: send without the lock, then look at the count again.
    if (b.count >= BatchLimit) {
        guard.unlock();
        UploadShareList(UploadOther);
        guard.lock();
    }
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

// With UploadBoth a failed MP3 batch ends the call, and the other batch stays pending for a later
// upload. An MP3 batch that went out stays counted even if the other one then fails.
bool ShareListBatches::UploadShareList(int mode) {
    if (values_.isLoggedOut()) {
        {
            platform::LockGuard g(mp3_.lock);
            clear(mp3_);
        }
        {
            platform::LockGuard g(other_.lock);
            clear(other_);
        }
        sharedFileCount_ = 0;
        return false;
    }
    if ((mode == UploadBoth || mode == UploadMp3) && !sendBatch(mp3_, Mp3SharePage)) return false;
    if ((mode == UploadBoth || mode == UploadOther) && !sendBatch(other_, OtherSharePage)) return false;
    return true;
}

// Tried once and kept out of the batches, so it takes neither batch lock.
void ShareListBatches::PostLeechReport(bool leech) {
    postForm(LeechPage, service::noticeFormBody(platform::deployment()->FormNotice) + "&ID=" +
                            values_.sessionUserId() + (leech ? "&Leech=TRUE" : "&Leech=FALSE"));
}

Mp3Entries ShareListBatches::pendingMp3s() const {
    platform::LockGuard g(mp3_.lock);
    // Copies only the entries part; the copy is complete before the guard lets go of the lock.
    return mp3_;
}

OtherEntries ShareListBatches::pendingOthers() const {
    platform::LockGuard g(other_.lock);
    return other_;
}

}  // namespace tdv::library
