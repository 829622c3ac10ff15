// The client socket adapter against a QTcpServer on loopback: the order of its events,
// close raising disconnect at once, refusal while active, and how failures are reported.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/qt/qt_app_services.h"
#include "platform/qt/qt_client_socket.h"
#include "tests/support/hanging_listener.h"

namespace {

constexpr int wait_ms = 3000;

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
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        socket.set_events(&events);
        socket.set_error_report([this](const QString& text, const QString& caption) {
            reports.push_back((caption + ": " + text).toStdString());
        });
        socket.set_address("127.0.0.1");
        socket.set_port(server.serverPort());
    }

    // Opens and waits until both ends are connected.
    QTcpSocket* connect_both() {
        socket.open();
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
    EXPECT_EQ(socket.receive(buffer), 0);

    const uint8_t out[] = {1, 2, 3, 4};
    EXPECT_EQ(socket.send(out), 4);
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
    EXPECT_EQ(events.events.back(), "disconnect");
    EXPECT_FALSE(socket.is_active());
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
    socket.close();
    EXPECT_EQ(events.events.back(), "disconnect");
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
    QTest::qWait(50);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(socket.is_active());
}

TEST_F(QtSocket, RefusedConnectionIsReportedNamingTheServerWithoutADisconnect) {
    const quint16 port = server.serverPort();
    server.close();  // nothing listens there now
    socket.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, wait_ms));
    EXPECT_NE(reports[0].find("127.0.0.1:" + std::to_string(port)), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("refused"), std::string::npos) << reports[0];
    EXPECT_EQ(events.count("disconnect"), 0);
    EXPECT_EQ(events.count("connect"), 0);
    EXPECT_EQ(events.count("failed"), 1);
    EXPECT_FALSE(socket.is_active());
}

TEST_F(QtSocket, AnAttemptThatHangsIsGivenUpAtItsLimit) {
    Thanging_listener hanging(wait_ms);
    ASSERT_NE(hanging.port(), 0);
    socket.set_port(hanging.port());
    socket.set_attempt_limit_ms(300);
    socket.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, wait_ms));
    EXPECT_EQ(reports[0], "connection error: Unable to connect to the server 127.0.0.1:" +
                              std::to_string(hanging.port()) + ": timed out");
    EXPECT_EQ(events.events, (std::vector<std::string>{"lookup", "connecting", "failed"}));
    EXPECT_FALSE(socket.is_active());
}

TEST_F(QtSocket, AnAddressThatIsNotIpv4TextFailsAtOnceWithoutALookUp) {
    for (const char* text : {"localhost", "127.1", "qvr.example", "::1", "127.0.0.1 "}) {
        SCOPED_TRACE(text);
        events.events.clear();
        reports.clear();
        ASSERT_TRUE(socket.set_address(text));
        socket.open();
        EXPECT_FALSE(socket.is_active()) << "no look-up, no attempt";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, wait_ms));
        EXPECT_NE(reports[0].find("is not an IPv4 address"), std::string::npos) << reports[0];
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

TEST(QtAppServices, ProcessEventsSleepsOnEventsAndWakesForOne) {
    Tqt_app_services app;
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    // Each call handles what arrived or returns when its bound has passed; a bounded
    // number of calls must see the timer without any busy loop of our own.
    for (int i = 0; i < 200 && !fired; ++i) app.process_events(50);
    EXPECT_TRUE(fired);
    const Tscreen_size screen = app.screen_size();
    EXPECT_GT(screen.width, 0);
    EXPECT_GT(screen.height, 0);
}

}  // namespace
