/*
 * Runs the engine's HTTP client against a small server in the same process and checks both ends:
 * the request bytes that the server received, and the result, detail, length and body that the
 * task reports. A test starts a task, which takes a slot in gHttp.tasks, and then pumps until its
 * result leaves -1; the transfer moves on only while the test pumps. On success a body in memory
 * belongs to the test, which frees it. Other tests call the URL and text helpers directly, without
 * a server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/Telva.h"
#include "engine/frame/base/heap.h"
#include "net_fixture.h"

namespace {

using net_test::NetTest;

// The i / 251 term shifts the pattern, so that 256-byte stretches differ: byte 0 is 0, while byte
// 256 is (7936 + 1) & 0xFF = 1. A block that is lost, repeated or swapped therefore shows in a
// comparison. The bytes include zeros, so compare by length and not as a C string.
std::string Body(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return s;
}

// Without the length line only the close of the connection tells the client where the body ends.
std::string Ok(const std::string& body, bool withLength)
{
    std::string head = "HTTP/1.0 200 OK\r\nServer: test\r\n";
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Http : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/telva_http_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        NetTest::TearDown();
        std::error_code ec;
        // The error_code form doesn't throw when the removal fails, so a leftover folder doesn't
        // fail the test.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Url(int port, const std::string& path = "/file.bin") const
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // The Windows form of a file in the test's folder ("C:" is the host root).
    std::string WinPath(const std::string& name) const
    {
        // With dir_ "/tmp/telva_http_ab" and name "out.bin" this gives
        // "C:\tmp\telva_http_ab\out.bin"; the tests read the same file back through dir_ with
        // forward slashes.
        std::string p = "C:" + dir_ + "/" + name;
        for (char& c : p)
            if (c == '/') c = '\\';
        return p;
    }
    // Runs the task to its end.
    HttpTask* Finish(int slot, int ms = 10000)
    {
        EXPECT_GE(slot, 0);
        // The ASSERT macros can't be used in a function that returns a value, so a refused start
        // is recorded above and handed on as null, before the slot is used as an index.
        if (slot < 0) return nullptr;
        // A result of -1 means the task is still running. If the time runs out the task is
        // returned all the same, with its result still at -1.
        EXPECT_TRUE(PumpUntil([&] { return gHttp.tasks[slot]->result != -1; }, ms));
        return gHttp.tasks[slot];
    }
    std::string dir_;
};

TEST_F(Http, RequestTextsByteForByte)
{
    peer::HttpServer server([](const std::string&) { return peer::HttpServer::Reply{Ok("x", true)}; });
    void* block = nullptr;
    const std::string post = "a=1&b=2";
    ASSERT_EQ(Finish(StartHttpTask(kHttpGet, Url(server.port(), "/dir/a b~c.txt").c_str(), nullptr, &block,
                                   nullptr, 0))->result, 0);
    FreeHttpBlock(block);
    ASSERT_EQ(Finish(StartHttpTask(kHttpPost, Url(server.port(), "/form").c_str(), nullptr, &block, post.data(),
                                   static_cast<int>(post.size())))->result, 0);
    FreeHttpBlock(block);
    ASSERT_EQ(Finish(StartHttpTask(kHttpHead, ("http://127.0.0.1:" + std::to_string(server.port())).c_str(),
                                   nullptr, &block, nullptr, 0))->result, 0);
    const std::string port = std::to_string(server.port());
    // The order is certain because each task ends before the next one starts. The three methods
    // differ on purpose: GET ends its lines with CR LF and sends Host and Connection, POST uses LF
    // alone, and HEAD sends the bare request line. A space becomes "+", "~" becomes "%7E", and a
    // URL without a path asks for "/".
    const std::vector<std::string> expected = {
        "GET /dir/a+b%7Ec.txt HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n",
        "POST /form HTTP/1.0\nHost: 127.0.0.1:" + port + "\nContent-Length: 7\n\na=1&b=2",
        "HEAD / HTTP/1.0\n\n",
    };
    EXPECT_EQ(server.requests(), expected);
}

TEST_F(Http, ResponsesEndAsTheyShould)
{
    const std::string body = Body(10000);
    struct Case {
        const char* what;
        int method;
        bool toFile;
        std::string response;
        // Bytes the server sends at a time; 0 sends the whole response at once.
        std::size_t chunk;
        bool keepOpen;
        // 0 for a finished transfer, 2 for a failed one; detail then tells the failures apart and
        // is -1 on success.
        int result;
        int detail;
        // Stays -1 unless a valid length line was read, and keeps its value when the transfer
        // fails later.
        int contentLength;
        std::string delivered;  // the body the task must have stored
    };
    // The length rules show best in pairs. The same length twice is accepted, but 3 followed by 4
    // fails with detail 5 and keeps the 3. A lower-case name is ignored, so "abcdef" arrives whole
    // although that line says 3. "12ab", -5 and 99999999999 are refused as malformed, while
    // 70000000 is well formed and fails with detail 2 for a body kept in memory. A close before
    // the promised end gives detail 3, whether it falls in the headers or in the body.
    const Case cases[] = {
        {"length, memory, server keeps the connection", kHttpGet, false, Ok(body, true), 0, true, 0, -1, 10000, body},
        {"no length, file, ends at the close", kHttpGet, true, Ok(body, false), 0, false, 0, -1, -1, body},
        {"no length, memory, grows", kHttpGet, false, Ok(body, false), 1000, false, 0, -1, -1, body},
        {"byte by byte", kHttpGet, true, Ok(body.substr(0, 300), true), 1, false, 0, -1, 300, body.substr(0, 300)},
        {"lower-case length is not the length", kHttpGet, false,
         "HTTP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nabcdef", 0, false, 0, -1, -1, "abcdef"},
        {"the same length twice", kHttpGet, false,
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 0, true, 0, -1, 3, "abc"},
        {"404", kHttpGet, true, "HTTP/1.0 404 Not Found\r\n\r\n", 0, false, 2, 1, -1, ""},
        {"500", kHttpGet, false, "HTTP/1.0 500 Oops\r\n\r\n", 0, false, 2, 0, -1, ""},
        {"closed before the length was reached", kHttpGet, false, Ok(body, true).substr(0, 5000), 0, false, 2, 3,
         10000, ""},
        {"closed in the headers", kHttpGet, true, "HTTP/1.0 200 OK\r\nServer:", 0, false, 2, 3, -1, ""},
        {"negative length", kHttpGet, false, "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", 0, false, 2, 5, -1,
         ""},
        {"length without digits", kHttpGet, false, "HTTP/1.0 200 OK\r\nContent-Length: 12ab\r\n\r\n", 0, false, 2,
         5, -1, ""},
        {"length beyond an int", kHttpGet, true, "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", 0,
         false, 2, 5, -1, ""},
        {"two different lengths", kHttpGet, false,
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 0, false, 2, 5, 3, ""},
        {"length above the memory limit", kHttpGet, false, "HTTP/1.0 200 OK\r\nContent-Length: 70000000\r\n\r\n",
         0, true, 2, 2, 70000000, ""},
        {"header line too long", kHttpGet, false, "HTTP/1.0 200 OK\r\nX: " + std::string(400, 'x') + "\r\n\r\n", 0,
         true, 2, 5, -1, ""},
        {"HEAD with a length", kHttpHead, false, "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n", 0, true, 0, -1,
         1234, ""},
        {"HEAD without a length", kHttpHead, false, "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", 0, false, 2, 3, -1, ""},
        {"POST, no length, one read a pass", kHttpPost, false, Ok(body, false), 700, false, 0, -1, -1, body},
        {"POST 404 gives no log line", kHttpPost, false, "HTTP/1.0 404 No\r\n\r\n", 0, false, 2, 1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer::HttpServer server([&](const std::string&) {
            peer::HttpServer::Reply r;
            r.bytes = c.response;
            r.chunk = c.chunk;
            r.keepOpen = c.keepOpen;
            // A pause after each chunk lets the client see the pieces in separate reads. Single
            // bytes go without it, as the response is over 300 sends long.
            r.pauseMs = c.chunk == 1 ? 0 : 1;
            return r;
        });
        // Starts as a non-null marker, so that finding null after a failure proves that the task
        // cleared it.
        void* block = reinterpret_cast<void*>(1);
        const std::string file = WinPath("out.bin");
        // The body goes either to a file or to a block, and the other argument is null. Only POST
        // sends the one byte "p"; the other methods pass a length of 0.
        const int slot = StartHttpTask(c.method, Url(server.port()).c_str(), c.toFile ? file.c_str() : nullptr,
                                       c.toFile ? nullptr : &block, "p", c.method == kHttpPost ? 1 : 0);
        HttpTask* t = Finish(slot);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->result, c.result);
        EXPECT_EQ(t->detail, c.detail);
        EXPECT_EQ(t->contentLength, c.contentLength);
        if (c.result == 0 && c.method != kHttpHead) {
            ASSERT_EQ(t->received, static_cast<int>(c.delivered.size()));
            const std::string got = c.toFile ? ReadFile(dir_ + "/out.bin")
                                             : std::string(static_cast<char*>(block), c.delivered.size());
            // EXPECT_TRUE on the comparison keeps a mismatch from printing thousands of binary
            // bytes.
            EXPECT_TRUE(got == c.delivered);
        } else if (!c.toFile) {
            EXPECT_EQ(block, c.method == kHttpHead ? nullptr : nullptr);  // freed and cleared on failure
        }
        // Read in each case, even where nothing checks it: the POST cases need a text without the
        // line that the earlier GET 404 left.
        const std::string log = Log();
        if (std::string(c.what) == "404") {
            EXPECT_NE(log.find("接続に失敗しました (戻り値:404)"), std::string::npos);
        }
        if (c.method == kHttpPost) {
            EXPECT_EQ(log.find("戻り値"), std::string::npos);
        }
        // In the file cases block still holds the marker 1, which must not be freed.
        if (!c.toFile && block != nullptr) FreeHttpBlock(block);
        DeleteHttpTask(slot);
        EXPECT_EQ(gHttp.count, 0);
    }
}

TEST_F(Http, ABodyWithoutALengthEndsAtACloseSeenAfterItsLastByte)
{
    const std::string body = Body(10000);
    for (const int method : {kHttpGet, kHttpPost}) {
        SCOPED_TRACE(method == kHttpGet ? "GET" : "POST");
        // Declared before the server, so that it is destroyed after the server's thread, which
        // reads it, has been joined.
        std::atomic<bool> close{false};
        peer::HttpServer server([&](const std::string&) {
            peer::HttpServer::Reply r;
            r.bytes = Ok(body, false);
            r.closeWhen = &close;
            return r;
        });
        void* block = nullptr;
        const int slot = StartHttpTask(method, Url(server.port()).c_str(), nullptr, &block, "p",
                                       method == kHttpPost ? 1 : 0);
        ASSERT_GE(slot, 0);
        HttpTask* t = gHttp.tasks[slot];
        // Every byte is taken while the server still holds the connection;
        // then it closes, and the close is seen before the task's next pass.
        ASSERT_TRUE(PumpUntil([&] { return t->received == static_cast<int>(body.size()); }));
        close = true;
        // The task's connection is followed directly, because the test must know that the close
        // has arrived while the task itself hasn't yet looked.
        NetWorkSlot* s = GetNetWorkSlot(t->connection);
        ASSERT_NE(s, nullptr);
        const long long end = peer::NowMs() + 5000;
        while (s->connected != 0 && peer::NowMs() < end) {
            // Handles the network window's messages without giving the task a pass; PumpUntil here
            // would let the task run and lose the order under test.
            PumpNetWorkWindow(0);
            std::this_thread::yield();
        }
        ASSERT_EQ(s->connected, 0);
        t = Finish(slot);
        ASSERT_NE(t, nullptr);
        // All the bytes are in and the connection is already marked closed, so the task has to
        // take that as the normal end and not as a broken transfer.
        EXPECT_EQ(t->result, 0);
        EXPECT_EQ(t->detail, -1);
        EXPECT_EQ(t->received, static_cast<int>(body.size()));
        EXPECT_NE(block, nullptr);
        if (block != nullptr) {
            EXPECT_TRUE(std::string(static_cast<char*>(block), body.size()) == body);
            FreeHttpBlock(block);
        }
        DeleteHttpTask(slot);
    }
}

TEST_F(Http, ASilentServerIsBoundedByTheTimeOut)
{
    SetHttpTimeout(500);
    peer::HttpServer server([](const std::string&) {
        peer::HttpServer::Reply r;
        // The reply has no bytes and the connection stays open, so neither data nor a close can
        // end the task.
        r.keepOpen = true;
        return r;
    });
    void* block = nullptr;
    const int slot = StartHttpTask(kHttpGet, Url(server.port()).c_str(), nullptr, &block, nullptr, 0);
    ASSERT_GE(slot, 0);
    // The time-out runs on the engine's clock: move it on by 10 ms a pass,
    // so that the silence lasts long enough however slowly the passes come.
    ASSERT_TRUE(PumpUntil([&] {
        // The headless clock counts microseconds, so 10000 is the 10 ms named above.
        HeadlessClockAdvance(10000);
        return gHttp.tasks[slot]->result != -1;
    }, 10000));
    HttpTask* t = gHttp.tasks[slot];
    EXPECT_EQ(t->result, 2);
    EXPECT_EQ(t->detail, kHttpDetailTimedOut);
    EXPECT_EQ(block, nullptr);
    // Once the task has ended, the variable is the caller's: deleting the
    // task leaves what it holds now alone.
    void* mine = AllocTrackedBlock(16, __FILE__, __LINE__);
    block = mine;
    EXPECT_EQ(DeleteHttpTask(slot), 0);
    EXPECT_EQ(block, mine);
    FreeTrackedBlock(mine);
}

TEST_F(Http, TwoTransfersToOneServerAtOnceAndADownloadThroughThePublicEntries)
{
    const std::string big = Body(1 << 20);
    // The response is 1 MiB and 58 bytes of header, so it goes out in 17 chunks of at most 65536
    // bytes. The server answers one connection at a time; the second transfer waits its turn while
    // both are open in the engine.
    peer::HttpServer server([&](const std::string&) { return peer::HttpServer::Reply{Ok(big, true), 65536}; });
    void* a = nullptr;
    const int first = StartHttpTransfer(kHttpGet, Url(server.port()).c_str(), nullptr, &a, nullptr, 0);
    const std::string file = WinPath("big.bin");
    const int second = StartHttpTransfer(kHttpGet, Url(server.port()).c_str(), file.c_str(), nullptr, nullptr, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    int result[2] = {-1, -1};
    int received = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // Null is passed for the values that the test doesn't want.
        GetHttpTransferState(first, &result[0], nullptr, nullptr, &received);
        GetHttpTransferState(second, &result[1], nullptr, nullptr, nullptr);
        return result[0] != -1 && result[1] != -1;
    }));
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 0);
    EXPECT_EQ(received, static_cast<int>(big.size()));
    EXPECT_TRUE(std::string(static_cast<char*>(a), big.size()) == big);
    EXPECT_TRUE(ReadFile(dir_ + "/big.bin") == big);
    // Counted after both transfers have ended, so that the free below is the only change and has
    // to lower the count by exactly one.
    const int blocks = gHeap.MemBlockCount;
    EXPECT_EQ(FreeHttpTransferBlock(a), 0);
    EXPECT_EQ(gHeap.MemBlockCount, blocks - 1);
    EXPECT_EQ(FreeHttpTransferBlock(nullptr), 0);
    EXPECT_EQ(DeleteHttpTransfer(first), 0);
    // The first delete gave the handle up, so a second one is refused.
    EXPECT_EQ(DeleteHttpTransfer(first), -1);
}

TEST_F(Http, RefusedStarts)
{
    void* block = nullptr;
    const std::string longHost = "http://" + std::string(200, 'h') + "/x";
    const std::string longPath = "http://127.0.0.1/" + std::string(300, 'p');
    // Only 101 characters as written with its slash; each "~" turns into the three of "%7E", so
    // the path outgrows the limit only once it is encoded.
    const std::string widePath = "http://127.0.0.1/" + std::string(100, '~');  // 300 bytes encoded
    for (const std::string& url : {std::string("no-slashes"), longHost, longPath, widePath,
                                   std::string("http://bad\r\nX-Injected: 1/"), std::string("http://a b/"),
                                   std::string("http://127.0.0.1:70000/")}) {
        EXPECT_EQ(StartHttpTask(kHttpGet, url.c_str(), nullptr, &block, nullptr, 0), -1) << url;
    }
    EXPECT_EQ(gHttp.count, 0);
    // Slots are handed out from 0 upwards until the table is full, and the next request is refused
    // with a log line.
    for (int i = 0; i < kHttpTaskMax; ++i) ASSERT_EQ(AddHttpTask(), i);
    EXPECT_EQ(AddHttpTask(), -1);
    EXPECT_NE(Log().find("同時にダウンロードしているファイルが限界に達していたため"), std::string::npos);
    // Makes the next heap allocation fail. With slot 5 free again, the first add fails for want of
    // memory and the second gets 5, which shows that a failed add doesn't use up the slot.
    HeadlessFailCall("HeapAlloc", 1);
    DeleteHttpTask(5);
    EXPECT_EQ(AddHttpTask(), -1);
    EXPECT_EQ(AddHttpTask(), 5);
}

TEST_F(Http, UrlsSplitAndEncode)
{
    struct Split {
        const char* url;
        int result;
        const char* host;
        const char* path;
        const char* file;
        int port;
    };
    // The scheme isn't checked, only the "//" is needed. A path that ends in "/" gives the file
    // name "index.htm", and a port that is absent or 0 comes back as -1.
    const Split splits[] = {
        {"http://example.org", 0, "example.org", "/", "index.htm", -1},
        {"http://example.org/a/b.txt", 0, "example.org", "/a/b.txt", "b.txt", -1},
        {"http://example.org:8080/a/", 0, "example.org", "/a/", "index.htm", 8080},
        {"http://example.org:0/x", 0, "example.org", "/x", "x", -1},
        {"ftp://h/p", 0, "h", "/p", "p", -1},
        {"example.org/x", -1, "", "", "", 0},
    };
    for (const Split& s : splits) {
        char host[128] = "", path[256] = "", file[256] = "";
        int port = 0;
        ASSERT_EQ(SplitUrl(s.url, host, path, file, &port), s.result) << s.url;
        if (s.result != 0) continue;
        EXPECT_STREQ(host, s.host);
        EXPECT_STREQ(path, s.path);
        EXPECT_STREQ(file, s.file);
        EXPECT_EQ(port, s.port);
    }
    struct Encode {
        const char* in;
        const char* out;
    };
    // "%" passes unchanged, so text that is already escaped isn't escaped again.
    const Encode encodes[] = {
        {"/a b", "/a+b"},
        {"/~x", "/%7Ex"},
        {"/x.y_z-*:%", "/x.y_z-*:%"},
        {"/\x82\xa0", "/%82%A0"},  // a two-byte character: both bytes escaped
        {"/\x82", "/%82"},         // a lone lead byte at the end
        {"?&=", "%3F%26%3D"},
    };
    for (const Encode& e : encodes) {
        char text[256];
        std::strcpy(text, e.in);
        // The text is encoded in place, and the return value is the new length without the
        // terminator.
        EXPECT_EQ(PercentEncodeUrl(text, sizeof text), static_cast<int>(std::strlen(e.out))) << e.in;
        EXPECT_STREQ(text, e.out);
    }
    // Encoded this would be "/%7E%7E%7E", 10 characters and a terminator, which 8 bytes can't
    // hold. The call must then leave the text as it was.
    char small[8] = "/~~~";
    EXPECT_EQ(PercentEncodeUrl(small, sizeof small), -1);
    EXPECT_STREQ(small, "/~~~");
}

TEST_F(Http, SizesAndDurationsAsText)
{
    struct Size {
        int bytes;
        const char* text;
        char unit;
    };
    // The unit changes at 0.8 of the next one: 0.8 * 1048576 is 838860.8, so 838860 bytes are
    // still "819.2" k and 838861 are "0.8" M. The step from M to G follows the same rule, and a
    // negative size counts as 0.
    const Size sizes[] = {
        {0, "0.0", 'k'},         {1536, "1.5", 'k'},        {838860, "819.2", 'k'},
        {838861, "0.8", 'M'},    {858993459, "819.2", 'M'}, {858993460, "0.8", 'G'},
        {-10, "0.0", 'k'},
    };
    for (const Size& s : sizes) {
        char out[32];
        EXPECT_EQ(FormatByteSize(s.bytes, out), s.unit) << s.bytes;
        EXPECT_STREQ(out, s.text) << s.bytes;
    }
    struct Duration {
        int ms;
        const char* text;
    };
    // At most the two largest units are shown and the rest is cut off, not rounded: 59999 ms is 59
    // seconds, and the 5 seconds after 1 hour 2 minutes vanish. In the last row the hours are 0,
    // so only the day is left, without the 5 minutes.
    const Duration durations[] = {
        {0, "0秒"},
        {59999, "59秒"},
        {61000, "1分 1秒"},
        {3600000 + 120000 + 5000, "1時間 2分 "},
        {86400000 * 2 + 3600000 * 3 + 60000 * 4, "2日 3時間 "},
        {86400000 + 60000 * 5, "1日 "},
    };
    for (const Duration& d : durations) {
        char out[64];
        EXPECT_EQ(FormatDuration(d.ms, out), 0);
        EXPECT_STREQ(out, d.text) << d.ms;
    }
}

}  // namespace
