// The calling side of the control socket against peers of the test's own on plain Unix
// sockets: a server that starts listening late, a reply that comes in pieces, and peers
// that never answer or hang up without a whole reply.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "desktop/instance_lock.h"

namespace {

// Listens at the path (after `delay`), takes one connection, reads its request line and
// hands both to `serve`.
class Tpeer {
public:
    // Returns at once; the delay, the listening and the serving all run on the thread, so a caller
    // can ask while nothing listens yet.
    Tpeer(std::string path, std::chrono::milliseconds delay, std::function<void(int fd, const std::string&)> serve)
        : thread_([this, path = std::move(path), delay, serve = std::move(serve)] {
              std::this_thread::sleep_for(delay);
              const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
              sockaddr_un address{};
              address.sun_family = AF_UNIX;
              // Copying at most one byte less than the field holds keeps the final zero from the
              // initialisation, so the path stays terminated.
              std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
              // bind creates the socket file and fails if the path exists, hence a fresh temporary
              // directory for each peer.
              if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                  ::listen(listener, 1) != 0)
                  return;
              // Blocks until a client connects, so a test that creates a peer must also call it,
              // or the destructor's join would never return.
              const int fd = ::accept(listener, nullptr, nullptr);
              char c = 0;
              // Reads byte by byte up to the newline, which isn't stored; end of stream or an
              // error ends the request as well.
              while (::read(fd, &c, 1) == 1 && c != '\n')
                  request_ += c;
              serve(fd, request_);
              ::close(fd);
              ::close(listener);
          }) {}
    // After the join, serve has returned and what it wrote can be read without a lock.
    ~Tpeer() { thread_.join(); }
    const std::string& request() const { return request_; }

private:
    // Declared before thread_ so that it is constructed before the thread that appends to it
    // starts.
    std::string request_;
    std::thread thread_;
};

void say(int fd, const char* text) { (void)::write(fd, text, std::strlen(text)); }

TEST(InstanceClient, WaitsForAServerThatStartsLateAndTakesAReplyInPieces) {
    QTemporaryDir dir;
    const QString path = dir.filePath("qvt.socket");
    Tremote_reply reply;
    {
        const Tpeer peer(path.toStdString(), std::chrono::milliseconds(300), [](int fd, const std::string&) {
            // The cut falls inside the key "client_state", so parsing the first piece alone would
            // fail; the newline in the second piece marks the reply's end.
            say(fd, "{\"ok\":true,\"status\":{\"client_st");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            say(fd, "ate\":3},\"text\":\"connected \\u00e4\"}\n");
        });
        // The 5000 ms must cover the 300 ms before the peer listens as well as the 100 ms pause
        // between the pieces.
        reply = ask_instance(path, "status", 5000);
    }
    ASSERT_TRUE(reply.reached);
    EXPECT_TRUE(reply.answer.value("ok").toBool());
    EXPECT_EQ(reply.answer.value("status").toObject().value("client_state").toInt(), 3);
    EXPECT_EQ(reply.answer.value("text").toString(), QString::fromUtf8("connected \u00e4"));
}

TEST(InstanceClient, SendsItsRequestAsOneLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("qvt.socket");
    // Outlives the block below, whose end joins the peer's thread before the value is compared.
    std::string seen;
    {
        const Tpeer peer(path.toStdString(), std::chrono::milliseconds(0), [&](int fd, const std::string& request) {
            seen = request;
            say(fd, "{\"ok\":true}\n");
        });
        EXPECT_TRUE(ask_instance(path, "disconnect", 5000).reached);
    }
    EXPECT_EQ(seen, "disconnect");
}

TEST(InstanceClient, APeerWithoutAWholeReplyIsNoAnswer) {
    struct Row {
        const char* name;
        std::function<void(int)> serve;
    };
    // The first peer stays silent for 900 ms, longer than the 600 ms allowed below. The next two
    // close without a newline, and the last sends a whole line that doesn't parse.
    const Row rows[] = {
        {"silent until the time is over", [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(900)); }},
        {"hangs up halfway", [](int fd) { say(fd, "{\"ok\":tr"); }},
        {"hangs up at once", [](int) {}},
        {"not JSON", [](int fd) { say(fd, "ok\n"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("qvt.socket");
        // Declared after dir and so destroyed first: the thread ends before the directory and row,
        // which it uses, go away.
        const Tpeer peer(path.toStdString(), std::chrono::milliseconds(0),
                         [&](int fd, const std::string&) { row.serve(fd); });
        EXPECT_FALSE(ask_instance(path, "status", 600).reached);
    }
    QTemporaryDir dir;
    // With no socket file at all the call must still give up when its 200 ms are over.
    EXPECT_FALSE(ask_instance(dir.filePath("nobody.socket"), "status", 200).reached) << "nobody listens";
}

}  // namespace
