// The HTTP library loaded at run time: each kind of option argument (number, text,
// callback, large size) and each item of information reaches the library intact.
#include "platform/HttpLibrary.h"

#include "platform/Clock.h"
#include "platform/Socket.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tdv::platform {
namespace {

// libcurl may hand over the body in several pieces, so each is appended. Returning less than size
// * count would make it abort the transfer. `out` is the pointer set with CURLOPT_WRITEDATA.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Takes one request from `listener` (its head and `bodyLength` body bytes) and answers
// with a small reply.
std::string serveOne(TcpSocket& listener, std::size_t bodyLength, const std::string& reply) {
    TcpSocket peer = listener.accept();
    if (!peer.valid() || !peer.setRecvTimeout(10000)) return {};
    std::string request;
    // Reading single bytes stops right after the blank line, so no byte of the body is taken with
    // the head.
    char c;
    while (request.find("\r\n\r\n") == std::string::npos && peer.recvAll(&c, 1) == 1) request += c;
    std::string body(bodyLength, '\0');
    // Cuts the buffer to what really arrived, so a short body is not padded with zero bytes.
    body.resize(peer.recvAll(body.data(), bodyLength));
    peer.sendAll(reply);
    return request + body;
}

TEST(HttpLibrary, LoadsAndForwardsEveryKindOfOptionAndInformation) {
    setTimeScale(1.0);
    // Noted before the load, because the user may have set the variable; afterwards its presence
    // must be the same as it was.
    const bool userSkipsGnuTlsInit = std::getenv("GNUTLS_NO_IMPLICIT_INIT") != nullptr;
    std::string error;
    ASSERT_TRUE(loadHttpLibrary(&error)) << error;
    EXPECT_EQ(std::getenv("GNUTLS_NO_IMPLICIT_INIT") != nullptr, userSkipsGnuTlsInit)
        << "the variable set for the load is gone after it";
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);

    TcpSocket listener;
    // Port 0 lets the system choose a free port, which localPort() then supplies for the address.
    ASSERT_TRUE(listener.bind("127.0.0.1", 0));
    ASSERT_TRUE(listener.listen(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.localPort()) + "/stuff/page.asp";
    std::string seen;
    // Listening began before this thread starts, so a connection is queued even if accept has not
    // been reached. The reply names no length, so its body ends when the connection closes.
    std::thread server([&] { seen = serveOne(listener, 3, "HTTP/1.0 202 Accepted\r\n\r\nGood?reply"); });

    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    curl_slist* headers = curl_slist_append(nullptr, "X-Form: yes");
    ASSERT_NE(headers, nullptr);
    std::string reply;
    // libcurl does not copy data given with CURLOPT_POSTFIELDS, so this array must live until the
    // transfer is over. The same goes for the header list, which is freed after the handle.
    const char body[] = "abcdef";  // only the first 3 bytes are sent: the large size says so
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), CURLE_OK);
    // curl_easy_setopt takes variable arguments, so nothing converts them: a number must be passed
    // as long, and a _LARGE option as curl_off_t.
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_USERAGENT, "Loader test"), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 10000L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_POST, 1L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(3)), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply), CURLE_OK);
    // The result is kept and judged later, so that the handle is released and the thread joined
    // whatever it is.
    const CURLcode performed = curl_easy_perform(handle);
    long status = 0;
    EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
    // The server thread writes `seen`, so it may be read only after this join.
    server.join();

    EXPECT_EQ(performed, CURLE_OK) << curl_easy_strerror(performed);
    EXPECT_EQ(status, 202);
    EXPECT_EQ(reply, "Good?reply");
    // rfind with position 0 matches only at the very start, so this tests a prefix.
    EXPECT_EQ(seen.rfind("POST /stuff/page.asp HTTP/1.0\r\n", 0), 0u) << seen;
    EXPECT_NE(seen.find("User-Agent: Loader test\r\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("X-Form: yes\r\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Content-Length: 3\r\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.substr(seen.find("\r\n\r\n") + 4), "abc");
}

TEST(HttpLibrary, FirstUsesOnSeveralThreadsDuringThePreloadAllFindTheLibrary) {
    // The result is not awaited, so the threads below may make their first calls while the load is
    // still under way.
    preloadHttpLibrary();
    std::vector<std::thread> users;
    // Raised by four threads at once, hence atomic.
    std::atomic<int> made{0};
    for (int i = 0; i < 4; ++i)
        users.emplace_back([&] {
            CURL* handle = curl_easy_init();
            if (handle && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 1000L) == CURLE_OK) ++made;
            curl_easy_cleanup(handle);
        });
    for (std::thread& t : users) t.join();
    EXPECT_EQ(made.load(), 4);
    EXPECT_TRUE(loadHttpLibrary());
}

TEST(HttpLibrary, AnOptionTheLibraryRefusesComesBackAsItsError) {
    ASSERT_TRUE(loadHttpLibrary());
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    // The exact code matters: the library's own refusal must come back, not a general failure.
    EXPECT_EQ(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "no-such-protocol"), CURLE_UNSUPPORTED_PROTOCOL);
    // Different texts for two codes show that the code itself is passed on.
    EXPECT_STRNE(curl_easy_strerror(CURLE_COULDNT_CONNECT), curl_easy_strerror(CURLE_OK));
    curl_easy_cleanup(handle);
}

}  // namespace
}  // namespace tdv::platform
