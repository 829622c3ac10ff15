// The client socket adapter against a QTcpServer on loopback: the order of its events,
// close raising disconnect at once, refusal while active, and how failures are reported;
// against a plain socket that floods the client or never reads: its buffers stay bounded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/qt/network/qt_network.h"
#include "platform/qt/qt_app_services.h"
#include "platform/qt/qt_client_socket.h"
#include "tests/support/hanging_listener.h"

namespace {

// The tests run the client socket against servers in the same process and compare the events it
// raised and the errors it reported with what is expected. One group connects straight away, one
// opens while the network code is still held back by a provider, and one uses a plain socket to
// fill the buffers. Much of what the socket does happens in the event loop, so the tests wait with
// QTest::qWaitFor or qWait, which keep that loop running. This limit bounds the ordinary waits;
// the buffer tests set longer ones of their own.
constexpr int wait_ms = 3000;

// Keeps the events as names in the order they came, so a test can compare the whole sequence;
// count serves where only one kind matters or where, as with read, the number of events is not
// fixed.
class Trecorder final : public Tsocket_events {
public:
    void on_lookup() override { events.push_back("lookup"); }
    void on_connecting() override { events.push_back("connecting"); }
    void on_connect() override { events.push_back("connect"); }
    void on_disconnect() override { events.push_back("disconnect"); }
    void on_read() override { events.push_back("read"); }
    void on_failed() override { events.push_back("failed"); }
    int count(const std::string& e) const { return static_cast<int>(std::count(events.begin(), events.end(), e)); }
    std::vector<std::string> events;
};

class QtSocket : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so test runs side by side do not collide.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        socket.set_events(&events);
        socket.set_error_report([this](const QString& text, const QString& caption) {
            // Caption and text are joined into one string, so a single comparison covers both.
            reports.push_back((caption + ": " + text).toStdString());
        });
        socket.set_address("127.0.0.1");
        socket.set_port(server.serverPort());
    }

    // Opens and waits until both ends are connected.
    QTcpSocket* connect_both() {
        socket.open();
        // Either end may learn of the connection first, so both are awaited. On a timeout the
        // caller gets null; otherwise the socket returned belongs to the server and must not be
        // deleted by the test.
        if (!QTest::qWaitFor([&] { return events.count("connect") == 1 && server.hasPendingConnections(); }, wait_ms))
            return nullptr;
        return server.nextPendingConnection();
    }

    QTcpServer server;
    Tqt_client_socket socket;
    Trecorder events;
    std::vector<std::string> reports;
};

TEST_F(QtSocket, OpenRaisesLookupConnectingConnectInOrder) {
    ASSERT_NE(connect_both(), nullptr);
    EXPECT_EQ(events.events, (std::vector<std::string>{"lookup", "connecting", "connect"}));
    EXPECT_TRUE(socket.is_active());
    EXPECT_TRUE(reports.empty());
}

TEST_F(QtSocket, TargetIsRefusedWhileActiveAndTakenOnceClosed) {
    ASSERT_NE(connect_both(), nullptr);
    // A refused setter returns false and leaves the old target in place, as the address check
    // below shows.
    EXPECT_FALSE(socket.set_address("127.0.0.2"));
    EXPECT_FALSE(socket.set_host("localhost"));
    EXPECT_FALSE(socket.set_port(1));
    EXPECT_EQ(socket.address(), "127.0.0.1");
    socket.close();
    EXPECT_TRUE(socket.set_port(1));
    EXPECT_TRUE(socket.set_host("localhost"));
}

TEST_F(QtSocket, BytesGoBothWaysAndNothingWaitingReadsZero) {
    QTcpSocket* peer = connect_both();
    ASSERT_NE(peer, nullptr);
    uint8_t buffer[16];
    // Nothing waiting is an ordinary result of 0 on an open connection, not an error.
    EXPECT_EQ(socket.receive(buffer), 0);

    const uint8_t out[] = {1, 2, 3, 4};
    EXPECT_EQ(socket.send(out), 4);
    // The count returned by send says that the bytes were taken, not that they arrived, so the
    // peer's side is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() == 4; }, wait_ms));
    EXPECT_EQ(peer->readAll(), QByteArray("\x01\x02\x03\x04", 4));

    peer->write("hello");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count("read") > 0; }, wait_ms));
    EXPECT_EQ(socket.receive(buffer), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
}

TEST_F(QtSocket, CloseRaisesDisconnectBeforeItReturnsAndOnlyOnce) {
    ASSERT_NE(connect_both(), nullptr);
    socket.close();
    // Checked before any event loop runs: the event has to come from inside close.
    EXPECT_EQ(events.events.back(), "disconnect");
    EXPECT_FALSE(socket.is_active());
    // Gives a late notice from the underlying socket the chance to arrive, which must not raise a
    // second disconnect.
    QTest::qWait(50);
    EXPECT_EQ(events.count("disconnect"), 1);
    socket.close();  // closed already: nothing
    EXPECT_EQ(events.count("disconnect"), 1);
    const uint8_t out[] = {1};
    EXPECT_EQ(socket.send(out), 0);
}

TEST_F(QtSocket, CloseWhileConnectingRaisesDisconnectAndNoConnectFollows) {
    socket.open();
    ASSERT_TRUE(socket.is_active());
    // No event loop has run since open, so the connection has not been announced and close meets
    // an attempt still under way.
    socket.close();
    EXPECT_EQ(events.events.back(), "disconnect");
    // The server is listening and could still complete the connection, so time is left for a
    // connect event that must not come.
    QTest::qWait(100);
    EXPECT_EQ(events.count("connect"), 0);
    EXPECT_EQ(events.count("disconnect"), 1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(QtSocket, ServerClosingIsADisconnectWithoutAReport) {
    QTcpSocket* peer = connect_both();
    ASSERT_NE(peer, nullptr);
    peer->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count("disconnect") == 1; }, wait_ms));
    // A report might be raised later than the disconnect, so its absence is checked only after a
    // pause.
    QTest::qWait(50);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(socket.is_active());
}

TEST_F(QtSocket, RefusedConnectionIsReportedNamingTheServerWithoutADisconnect) {
    // Read before the server closes, because a QTcpServer that is not listening gives 0 as its
    // port.
    const quint16 port = server.serverPort();
    server.close();  // nothing listens there now
    socket.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, wait_ms));
    EXPECT_NE(reports[0].find("127.0.0.1:" + std::to_string(port)), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("refused"), std::string::npos) << reports[0];
    // An attempt that never connected ends in failed; disconnect is not raised for it.
    EXPECT_EQ(events.count("disconnect"), 0);
    EXPECT_EQ(events.count("connect"), 0);
    EXPECT_EQ(events.count("failed"), 1);
    EXPECT_FALSE(socket.is_active());
}

TEST_F(QtSocket, AnAttemptThatHangsIsGivenUpAtItsLimit) {
    Thanging_listener hanging(wait_ms);
    ASSERT_NE(hanging.port(), 0);
    socket.set_port(hanging.port());
    // Well below wait_ms, so the socket's own limit ends the attempt long before the test would
    // give up.
    socket.set_attempt_limit_ms(300);
    socket.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, wait_ms));
    EXPECT_EQ(reports[0],
              "connection error: Unable to connect to the server 127.0.0.1:" + std::to_string(hanging.port()) +
                  ": timed out\nThe server's address and port are changed in File > \"Server "
                  "locations...\".");
    EXPECT_EQ(events.events, (std::vector<std::string>{"lookup", "connecting", "failed"}));
    EXPECT_FALSE(socket.is_active());
}

TEST_F(QtSocket, AnAddressThatIsNotIpv4TextFailsAtOnceWithoutALookUp) {
    // Texts a lenient parser or a look-up might accept: a host name, the short form 127.1, an IPv6
    // address, and a good address with a trailing space.
    for (const char* text : {"localhost", "127.1", "qvr.example", "::1", "127.0.0.1 "}) {
        SCOPED_TRACE(text);
        events.events.clear();
        reports.clear();
        // The setter takes any text while the socket is inactive; the check comes with open. That
        // it succeeds on each round also shows that a failed open leaves the socket ready for
        // another target.
        ASSERT_TRUE(socket.set_address(text));
        socket.open();
        EXPECT_FALSE(socket.is_active()) << "no look-up, no attempt";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, wait_ms));
        EXPECT_NE(reports[0].find("is not an IPv4 address"), std::string::npos) << reports[0];
        // Neither lookup nor connecting is raised, since the text is turned down before an attempt
        // begins.
        EXPECT_EQ(events.events, std::vector<std::string>{"failed"});
    }
}

TEST_F(QtSocket, NoTargetIsReportedAfterOpenReturns) {
    Tqt_client_socket bare;
    bare.set_address("");
    bare.set_host("");
    std::vector<std::string> seen;
    bare.set_error_report([&](const QString& text, const QString&) { seen.push_back(text.toStdString()); });
    bare.open();
    EXPECT_TRUE(seen.empty());  // not from inside open
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, wait_ms));
    EXPECT_FALSE(bare.is_active());
}

// An open made before the network code is there (the program's start, before its first
// paint) raises at once what Qt raises inside its connect, and starts once the code comes.
class QtSocketHeldOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        socket.set_events(&events);
        socket.set_error_report([this](const QString& text, const QString& caption) {
            reports.push_back((caption + ": " + text).toStdString());
        });
        // Only the port is set here; each test chooses address or host itself.
        socket.set_port(server.serverPort());
    }

    QTcpServer server;
    // Nothing has been provided to it yet, which is what makes an open wait.
    Tnetwork_provider network;
    // Works with the provider above, so it is declared after it and destroyed before it.
    Tqt_client_socket socket{network};
    Trecorder events;
    std::vector<std::string> reports;
};

// A target given as an address or as a host name, the other left empty, and the events that open
// must raise before it returns.
struct Theld_target {
    const char* name;
    const char* address;
    const char* host;
    std::vector<std::string> raised_at_once;
};

class QtSocketHeldTarget : public QtSocketHeldOpen, public ::testing::WithParamInterface<Theld_target> {};

TEST_P(QtSocketHeldTarget, RaisesWhatQtWouldAtOnceAndConnectsOnceTheCodeComes) {
    socket.set_address(GetParam().address);
    socket.set_host(GetParam().host);
    socket.open();
    // An address needs no resolving, so both lookup and connecting come at once; with a host name
    // connecting has to wait for the look-up, which needs the network code.
    EXPECT_EQ(events.events, GetParam().raised_at_once);
    EXPECT_TRUE(socket.is_active());
    EXPECT_FALSE(socket.set_port(1)) << "a held open is an attempt under way";
    QTest::qWait(50);
    // However long the pause, no connection may reach the server before the code is provided.
    EXPECT_FALSE(server.hasPendingConnections());

    network.provide(&qt_network_module());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return events.count("connect") == 1 && server.hasPendingConnections(); }, wait_ms));
    // The full sequence appears once for both targets: what was raised while the open was held
    // must not be raised again when the real attempt starts.
    EXPECT_EQ(events.events, (std::vector<std::string>{"lookup", "connecting", "connect"}));
    QTcpSocket* peer = server.nextPendingConnection();
    const uint8_t out[] = {7, 8, 9};
    EXPECT_EQ(socket.send(out), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() == 3; }, wait_ms));
    EXPECT_TRUE(reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Targets, QtSocketHeldTarget,
                         ::testing::Values(Theld_target{"address", "127.0.0.1", "", {"lookup", "connecting"}},
                                           Theld_target{"host", "", "localhost", {"lookup"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way for a held open to end: the action that ends it, the complete list of events expected,
// and the report, if there is one.
struct Theld_end {
    const char* name;
    std::function<void(Tqt_client_socket&, Tnetwork_provider&)> end;
    std::vector<std::string> events;
    const char* report;  // part of the one report; null: none
};

class QtSocketHeldEnd : public QtSocketHeldOpen, public ::testing::WithParamInterface<Theld_end> {};

TEST_P(QtSocketHeldEnd, EndsItOnceAndTheCodeComingLaterOpensNothing) {
    socket.set_address("127.0.0.1");
    // The attempt_limit case relies on this alone: its action does nothing and the limit ends the
    // held open.
    socket.set_attempt_limit_ms(200);
    socket.open();
    GetParam().end(socket, network);
    // Waits for the number of events first; their names and order are compared at the end, when
    // surplus ones would show too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.events.size() == GetParam().events.size(); }, wait_ms));
    // Longer than the 200 ms limit, so a limit still running after close, or after a missing
    // module, would show itself as a second ending.
    QTest::qWait(300);
    // In the no_module case the provider has had its answer already; in the others the code
    // arrives now, after the attempt has ended, and must not revive it.
    if (!network.settled()) network.provide(&qt_network_module());
    QTest::qWait(100);
    EXPECT_EQ(events.events, GetParam().events);
    EXPECT_FALSE(socket.is_active());
    EXPECT_FALSE(server.hasPendingConnections());
    if (!GetParam().report) {
        // Only the close case gets here: the user ended the attempt, so there is nothing to tell.
        EXPECT_TRUE(reports.empty());
        return;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("127.0.0.1:" + std::to_string(server.serverPort())), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(GetParam().report), std::string::npos) << reports[0];
}

INSTANTIATE_TEST_SUITE_P(Ends, QtSocketHeldEnd,
                         ::testing::Values(Theld_end{"close",
                                                     [](Tqt_client_socket& s, Tnetwork_provider&) { s.close(); },
                                                     {"lookup", "connecting", "disconnect"},
                                                     nullptr},
                                           Theld_end{"attempt_limit",
                                                     [](Tqt_client_socket&, Tnetwork_provider&) {},
                                                     {"lookup", "connecting", "failed"},
                                                     "timed out"},
                                           Theld_end{"no_module",
                                                     [](Tqt_client_socket&, Tnetwork_provider& n) {
                                                         // A null module means that loading failed; the
                                                         // reason given with it has to appear in the report.
                                                         n.provide(nullptr, QStringLiteral("no such file"));
                                                     },
                                                     {"lookup", "connecting", "failed"},
                                                     "network module could not be loaded (no such file)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtSocketHeldOpen, WithoutTheModuleEachOpenFailsAtOnceSayingWhy) {
    network.provide(nullptr, QStringLiteral("no such file"));
    socket.set_address("127.0.0.1");
    // Twice, because the failure must not leave the socket stuck: the second open has to fail and
    // report in the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        socket.open();
        EXPECT_FALSE(socket.is_active());
        // The report comes from the event loop after open has returned, one for each attempt.
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == static_cast<size_t>(attempt + 1); }, wait_ms));
        EXPECT_NE(reports.back().find("network module could not be loaded (no such file)"), std::string::npos);
        EXPECT_EQ(reports.back().find("Server locations"), std::string::npos) << "no address to change";
    }
    EXPECT_EQ(events.events, (std::vector<std::string>{"failed", "failed"}));
}

// A server on a plain socket on loopback: no buffer of its own, so what it cannot hand to
// TCP it does not send, and what the client sends stays unread until it reads.
class Traw_peer {
public:
    // small_receive_buffer: the kernel holds little of what the client sends.
    explicit Traw_peer(bool small_receive_buffer = false) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (small_receive_buffer) {
            // Set on the listener before it listens, since an accepted connection takes over the
            // listener's buffer size.
            const int bytes = 4096;
            ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        }
        // The port stays 0, so the system picks one at bind and getsockname reads it back.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        // The steps run in order and stop at the first that fails. ADD_FAILURE is used because the
        // ASSERT macros return from the function, which a constructor does not allow.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        port = ntohs(at.sin_port);
    }
    ~Traw_peer() {
        // peer_ is -1 until accept has succeeded, and then there is nothing to close.
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    bool accept() {
        // The listener is blocking, so this is to be called once a client has connected. The
        // accepted socket is made non-blocking, so a full connection cannot stall the test.
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return peer_ >= 0;
    }
    // Sends the stream's next bytes until TCP takes no more (or `limit` bytes in all).
    void push(uint64_t limit) {
        // Each chunk is filled from the stream offset in written. If TCP takes only 5000 of the
        // 16384 bytes, the next chunk begins at offset 5000 again, and the stream has neither gap
        // nor repeat.
        char chunk[16384];
        while (written < limit) {
            for (size_t i = 0; i < sizeof chunk; ++i)
                chunk[i] = pattern(written + i);
            // MSG_NOSIGNAL turns a write to a connection the client has closed into an error
            // instead of a signal that would end the test program.
            const ssize_t n = ::send(peer_, chunk, sizeof chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) return;
            written += static_cast<uint64_t>(n);
        }
    }
    // TCP takes nothing more from the server: the client's side is full.
    bool held_back() const {
        // With a timeout of 0, poll only looks. It gives 0 when the socket is not writable; an
        // error or hang-up also counts as an event, so a broken connection is not taken for a full
        // one.
        pollfd p{peer_, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
    }
    // The period of 251 does not divide the chunk size: 16384 % 251 is 69, so a chunk lost or sent
    // twice shifts the pattern and shows up in the comparison.
    static char pattern(uint64_t offset) { return static_cast<char>(offset % 251); }

    quint16 port = 0;
    // Counts what TCP has accepted, which is exactly what the client must receive in the end.
    uint64_t written = 0;

private:
    int listener_ = -1;
    int peer_ = -1;
};

class QtSocketBounds : public QtSocket {
protected:
    bool connect_raw(Traw_peer& peer) {
        socket.set_port(peer.port);
        socket.open();
        // The system completes the connection from the listener's queue, so the client's connect
        // event comes before accept. The order matters: accept would block if the client had not
        // connected.
        return QTest::qWaitFor([&] { return events.count("connect") == 1; }, wait_ms) && peer.accept();
    }
};

// The receive loop reads nothing while a box holds it (here: nobody reads at all). Qt's
// buffer stops at its cap and TCP holds the server back; once the client reads again,
// every byte arrives, in order.
TEST_F(QtSocketBounds, ReadBufferStopsAtItsCapAndTcpHoldsTheServerBack) {
    Traw_peer peer;
    ASSERT_TRUE(connect_raw(peer));
    constexpr uint64_t flood = 256ull << 20;  // far beyond what TCP buffers
    const qint64 cap = Tqt_client_socket::read_buffer_bytes;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The condition itself sends, and the event loop runs between its calls, so the client
            // keeps moving bytes from TCP into its buffer until both are full.
            peer.push(flood);
            return socket.buffered_to_read() >= cap && peer.held_back();
        },
        30000))
        << "written " << peer.written << ", buffered " << socket.buffered_to_read();
    for (int round = 0; round < 20; ++round) {  // the server keeps trying; the client keeps running
        peer.push(flood);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Exactly the cap, even after twenty more rounds of sending and event handling.
    EXPECT_EQ(socket.buffered_to_read(), cap);
    EXPECT_TRUE(peer.held_back());
    // The server stopped because TCP took no more, not because it had sent all it wanted to.
    EXPECT_LT(peer.written, flood);
    EXPECT_GT(events.count("read"), 0);

    uint64_t received = 0;
    bool in_order = true;
    // Nothing is pushed after this point, so the number is final and the client can be drained to
    // the last byte.
    const uint64_t total = peer.written;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            uint8_t buffer[94];
            // Reads until nothing is left, then lets the event loop refill Qt's buffer from TCP.
            // received grows only after a piece has been compared, so a second read after one of
            // 94 bytes is checked from offset 94.
            for (int32_t n; (n = socket.receive(buffer)) > 0; received += static_cast<uint64_t>(n))
                for (int32_t i = 0; i < n; ++i)
                    in_order = in_order && buffer[i] == static_cast<uint8_t>(Traw_peer::pattern(received + i));
            return received == total;
        },
        30000))
        << "received " << received << " of " << total;
    EXPECT_TRUE(in_order);
}

// Every server packet is acknowledged; a server that reads none of them must not make the
// client's memory grow. Past the bound the connection is closed, and then the user told.
TEST_F(QtSocketBounds, SendingToAServerThatStopsReadingClosesPastTheBound) {
    Traw_peer peer(true);
    ASSERT_TRUE(connect_raw(peer));
    // Lets the test end if the bound never takes effect: the wait stops once this much has been
    // accepted, and the missing disconnect fails the check below.
    constexpr uint64_t enough = 64ull << 20;
    const std::vector<uint8_t> ack(36, 0x5a);
    uint64_t accepted = 0;
    qint64 most_waiting = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // 2000 packets of 36 bytes make 72,000 bytes a pass, after which the event loop gets
            // its turn to write. The loop stops at the disconnect, which can come from within a
            // send.
            for (int i = 0; i < 2000 && events.count("disconnect") == 0; ++i) {
                accepted += static_cast<uint64_t>(socket.send(ack));
                // Looked at after each send, not once a pass, so a brief excess over the bound
                // would be caught.
                most_waiting = std::max(most_waiting, socket.waiting_to_send());
            }
            return events.count("disconnect") == 1 || accepted > enough;
        },
        60000));
    // Exactly one disconnect. It also shows that the wait ended because of the closing and not
    // because enough bytes had gone through.
    EXPECT_EQ(events.count("disconnect"), 1);
    EXPECT_LE(most_waiting, Tqt_client_socket::max_waiting_to_send);
    EXPECT_FALSE(socket.is_active());
    EXPECT_EQ(socket.send(ack), 0);
    EXPECT_TRUE(reports.empty()) << "the box waits until the send has returned";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, wait_ms));
    // The send refused after the closing must not add a report of its own.
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("stopped reading"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("127.0.0.1:" + std::to_string(peer.port)), std::string::npos) << reports[0];
}

TEST(QtAppServices, ProcessEventsSleepsOnEventsAndWakesForOne) {
    Tqt_app_services app;
    bool fired = false;
    // The timer is due within the 50 ms bound of a process_events call, so the loop below normally
    // needs only a few of its 200 rounds.
    QTimer::singleShot(20, [&] { fired = true; });
    // Each call handles what arrived or returns when its bound has passed; a bounded
    // number of calls must see the timer without any busy loop of our own.
    for (int i = 0; i < 200 && !fired; ++i)
        app.process_events(50);
    EXPECT_TRUE(fired);
    const Tscreen_size screen = app.screen_size();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
}

}  // namespace
