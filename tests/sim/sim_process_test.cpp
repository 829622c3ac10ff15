// The real qvp3-sim over loopback TCP, driven by a raw client.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "tests/sim/sim_harness.h"

namespace {

using simtest::Tpacket;
using simtest::Traw_client;
using simtest::Tsim_process;

// Short intervals keep the whole suite at a few seconds.
const QStringList fast{"--dial-seconds", "0.1", "--hangup-seconds", "0.1", "--traffic-interval", "0.05"};

// A macro, because ASSERT_TRUE must return from the test itself and the simulator must live in the
// test's scope, whose end terminates it. The variable arguments let a braced list with commas pass
// through.
#define START_SIM(name, ...)        \
    Tsim_process name(__VA_ARGS__); \
    ASSERT_TRUE(name.started()) << name.log().toStdString()

// Makes the TCP connection only; the login is up to the test. Declared after the simulator, the
// client is destroyed first and so disconnects before the simulator is terminated.
#define CONNECT(client, sim) \
    Traw_client client;      \
    ASSERT_TRUE(client.connect_to((sim).port()))

std::vector<int32_t> codes_of(const std::deque<Tpacket>& packets) {
    std::vector<int32_t> out;
    for (const Tpacket& p : packets)
        out.push_back(p.command());
    return out;
}

// --- login ----------------------------------------------------------------------------------

TEST(SimLogin, Type1AcceptsAConfiguredUserAndRejectsOtherCredentials) {
    struct Row {
        const char* name;
        const char* password;
        bool accepted;
    };
    // The rejected rows cover a shortened password, an empty one, a right password under an
    // unknown name, and no credentials at all.
    const Row rows[] = {
        {"alice", "wonder land", true},    {"bob", "b", true}, {"alice", "wonder", false}, {"alice", "", false},
        {"mallory", "wonder land", false}, {"", "", false},
    };
    START_SIM(sim, {"--user", "alice:wonder land", "--user", "bob:b"});
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "user \"" << r.name << "\", password \"" << r.password << "\"");
        CONNECT(client, sim);
        client.send(cmd_connect);
        // Plain next() pins the order: the acknowledgement must come before the login request.
        // wait_for() would pass over a packet in the wrong place.
        const auto ack = client.next();
        ASSERT_TRUE(ack);
        EXPECT_TRUE(ack->is_ack_of(cmd_connect));
        EXPECT_EQ(ack->size, 36);
        const auto request = client.next();
        ASSERT_TRUE(request);
        ASSERT_EQ(request->command(), cmd_login_request);
        EXPECT_EQ(request->payload().login_request().encryption(), 1u);
        client.send_login(1, r.name, r.password);
        EXPECT_TRUE(client.next()->is_ack_of(cmd_login)) << r.name;
        const auto answer = client.next();
        ASSERT_TRUE(answer) << r.name;
        if (r.accepted) {
            EXPECT_TRUE(answer->is_status(3, 0, 0)) << r.name;
        } else {
            EXPECT_EQ(answer->command(), cmd_auth_failed) << r.name;
        }
    }
    // Ending the simulator first drains the rest of its output, so the checks below see the
    // complete log.
    sim.terminate();
    // "wonder land" has 11 characters, and the log gives this length in place of the text.
    // "wonder" is part of the right and the shortened password, so one search covers both.
    EXPECT_TRUE(sim.log().contains("name=\"alice\" password=<11 chars>"));
    EXPECT_FALSE(sim.log().contains("wonder"));
}

TEST(SimLogin, Type4NeedsNoCredentialsButTheRecordMustNameType4) {
    START_SIM(sim, {"--login-type", "4"});
    {
        CONNECT(client, sim);
        client.send(cmd_connect);
        const auto request = client.wait_for_command(cmd_login_request);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->payload().login_request().encryption(), 4u);
        client.send_login(4, "", "");
        EXPECT_TRUE(client.wait_for_status(3, 0, 0));
    }
    {
        CONNECT(client, sim);
        client.send(cmd_connect);
        ASSERT_TRUE(client.wait_for_command(cmd_login_request));
        // The simulator asked for type 4, so a record naming type 1 is turned down although type 4
        // checks no name or password.
        client.send_login(1, "someone", "pw");
        EXPECT_TRUE(client.wait_for_command(cmd_auth_failed));
    }
}

TEST(SimLogin, WithoutAConfiguredUserEveryType1LoginFails) {
    // An empty user list admits nobody; it does not switch the check off.
    START_SIM(sim, {});
    CONNECT(client, sim);
    client.send(cmd_connect);
    ASSERT_TRUE(client.wait_for_command(cmd_login_request));
    client.send_login(1, "admin", "admin");
    EXPECT_TRUE(client.wait_for_command(cmd_auth_failed));
}

// --- acknowledgements -------------------------------------------------------------------------

TEST(SimAck, EveryCodeUpTo2999ButTheAckIsAcknowledgedInOrder) {
    START_SIM(sim, {});
    CONNECT(client, sim);
    // Before login nothing is acted on, so each packet draws its acknowledgement alone.
    const std::vector<int32_t> sent{cmd_online,        4,  cmd_ack, 1005,        2999, 3000,
                                    cmd_incoming_call, -1, 3001,    cmd_shutdown};
    for (const int32_t code : sent)
        client.send(code);
    // TCP keeps the order, so once this packet is acknowledged, all earlier ones have been dealt
    // with. The loop can end there instead of waiting for a timeout.
    client.send(cmd_refresh);  // marks the end
    std::vector<int32_t> acked;
    while (const auto p = client.next()) {
        ASSERT_EQ(p->command(), cmd_ack);
        acked.push_back(p->payload().ack().acked_command());
        if (acked.back() == cmd_refresh) break;
    }
    EXPECT_EQ(acked, (std::vector<int32_t>{cmd_online, 4, 1005, 2999, -1, cmd_shutdown, cmd_refresh}));
    EXPECT_TRUE(sim.running()) << "a shutdown before login is ignored";
}

TEST(SimAck, AcknowledgementsFromTheClientAreNotAcknowledged) {
    START_SIM(sim, {"--login-type", "4"});
    CONNECT(client, sim);
    ASSERT_TRUE(client.log_in());  // the client acknowledges the request and the status packet
    client.send(cmd_refresh);
    // If the simulator acknowledged the client's acknowledgements, packets naming cmd_ack would be
    // among those passed over. The loop below allows only the answer to cmd_refresh.
    const auto p = client.wait_for([](const Tpacket& x) { return x.command() != cmd_ack; });
    ASSERT_TRUE(p);
    for (const Tpacket& s : client.skipped)
        EXPECT_TRUE(s.is_ack_of(cmd_refresh));
    EXPECT_TRUE(p->is_status(3, 0, 0));
}

TEST(SimAck, MissingAndStrayAcknowledgementsFromTheClientAreLogged) {
    START_SIM(sim, {"--login-type", "4", "--ack-seconds", "0.1"});
    {
        // The simulator's log numbers connections in the order they come, so the polite client
        // must connect first for the rude one to be #2.
        CONNECT(polite, sim);
        ASSERT_TRUE(polite.log_in());
        CONNECT(rude, sim);
        // This must be off before the first wait, because the client acknowledges the login
        // request as soon as it cuts it from the stream.
        rude.auto_ack = false;
        rude.send(cmd_connect);
        ASSERT_TRUE(rude.wait_for_command(cmd_login_request));
        // No traffic report was sent to this client, so the acknowledgement matches nothing and
        // must be logged as stray.
        rude.send(cmd_ack, [](auto p) { p.ack().set_acked_command(cmd_traffic); });
        // Long enough for the deadline to pass; the polite client's refresh marks the end.
        QTest::qWait(400);
        polite.send(cmd_refresh);
        ASSERT_TRUE(polite.wait_for_status(3, 0, 0));
    }
    sim.terminate();
    const QByteArray log = sim.log();
    EXPECT_TRUE(log.contains("#2     cmd_login_request not acknowledged")) << log.toStdString();
    EXPECT_TRUE(log.contains("#2     acknowledges nothing that was sent"));
    // The counts cover both connections: a second match would mean that the polite client was
    // blamed too, or the rude one twice.
    EXPECT_EQ(log.count("not acknowledged"), 1) << "the polite client owes nothing";
    EXPECT_EQ(log.count("acknowledges nothing"), 1);
}

// --- the line ----------------------------------------------------------------------------------

TEST(SimLine, DialChannelsAndHangupFollowTheStates) {
    // In the status checks the client's state goes from 3 (logged in) over 4 (dialing) and 5
    // (online) to 6 (hanging up). The line's goes from 0 (closed) over 1 and 2 to 4 at the same
    // moments. The third value is the number of channels.
    START_SIM(sim, fast + QStringList{"--login-type", "4"});
    CONNECT(client, sim);
    ASSERT_TRUE(client.log_in());

    client.send(cmd_online);
    EXPECT_TRUE(client.next()->is_ack_of(cmd_online));
    EXPECT_TRUE(client.next()->is_status(4, 1, 0)) << "dialing";
    EXPECT_TRUE(client.wait_for_status(5, 2, 1)) << "online";
    // After a successful wait, `skipped` holds what came between the dialing status and the online
    // status.
    for (const Tpacket& p : client.skipped)
        EXPECT_NE(p.command(), cmd_traffic) << "no traffic before online";

    client.send(cmd_channel2_on);
    EXPECT_TRUE(client.wait_for_status(5, 2, 2));
    client.send(cmd_channel2_off);
    EXPECT_TRUE(client.wait_for_status(5, 2, 1));

    client.send(cmd_status_request);
    const auto report = client.wait_for_command(cmd_status_report);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->payload().status_report().clients_registered(), 1);
    EXPECT_EQ(report->payload().status_report().clients_online(), 1);
    EXPECT_TRUE(report->is_status(5, 2, 1));

    client.send(cmd_offline);
    EXPECT_TRUE(client.wait_for([](const Tpacket& p) {
        // Traffic reports carry the states in their header too, so the code 1004 is required to
        // keep one from matching. Passing the packet's own channel count leaves that value open.
        return p.command() == 1004 && p.is_status(6, 4, p.header().channels());
    })) << "hanging up";
    EXPECT_TRUE(client.wait_for_status(3, 0, 0)) << "closed";
    // The line is down: no more traffic reports.
    EXPECT_FALSE(client.wait_for_command(cmd_traffic, 300));
}

TEST(SimLine, ChannelRequestsFailWhenNotOnlineOrWhenAskedTo) {
    {
        START_SIM(sim, fast + QStringList{"--login-type", "4"});
        CONNECT(client, sim);
        ASSERT_TRUE(client.log_in());
        // The client is logged in but has not dialed, so there is no open line to add a channel
        // to.
        client.send(cmd_channel2_on);
        EXPECT_TRUE(client.wait_for_command(cmd_channel_failed)) << "line closed";
    }
    {
        START_SIM(sim, fast + QStringList{"--login-type", "4", "--fail-channel"});
        CONNECT(client, sim);
        ASSERT_TRUE(client.log_in());
        client.send(cmd_online);
        ASSERT_TRUE(client.wait_for_status(5, 2, 1));
        // With --fail-channel even giving up a channel fails. The status in the answer still shows
        // one channel, so neither request changed anything.
        for (const int32_t command : {cmd_channel2_on, cmd_channel2_off}) {
            client.send(command);
            const auto failed = client.wait_for_command(cmd_channel_failed);
            ASSERT_TRUE(failed);
            EXPECT_TRUE(failed->is_status(5, 2, 1));
        }
    }
}

TEST(SimTraffic, ReportsGrowAndAlternateBurstsWithIdleSpells) {
    // The fixed seed makes the pattern repeatable, which the limits below rely on. Reports come
    // every 20 ms and dialing takes no time, so twenty of them take well under a second.
    START_SIM(sim, {"--login-type", "4", "--seed", "7", "--dial-seconds", "0", "--traffic-interval", "0.02"});
    CONNECT(client, sim);
    ASSERT_TRUE(client.log_in());
    client.send(cmd_online);
    ASSERT_TRUE(client.wait_for_status(5, 2, 1));

    std::vector<Tpacket> reports;
    while (reports.size() < 20) {
        const auto p = client.wait_for_command(cmd_traffic);
        ASSERT_TRUE(p) << "after " << reports.size() << " reports";
        EXPECT_TRUE(p->is_status(5, 2, 1));
        EXPECT_EQ(p->size, 64);
        reports.push_back(*p);
    }
    int longest_idle_run = 0, run = 0, bursts = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        const auto t = reports[i].payload().traffic();
        // A rate of 20 or more ends an idle run. Rates of 5, 10, 3000 and 4, for example, give
        // runs of 1, 2, 0 and 1, and one burst.
        run = t.down_rate() < 20 ? run + 1 : 0;
        longest_idle_run = std::max(longest_idle_run, run);
        if (t.down_rate() > 1000) ++bursts;
        // The first report has no predecessor to compare with. The skip stands after the counting,
        // so that this report still counts towards runs and bursts.
        if (i == 0) continue;
        const auto before = reports[i - 1].payload().traffic();
        // Equal values are allowed, since a counter may stand still between two close reports.
        // Growth is required only from the first report to the last, below.
        EXPECT_GE(t.down_bytes(), before.down_bytes());
        EXPECT_GE(t.up_bytes(), before.up_bytes());
        EXPECT_GE(t.online_secs(), before.online_secs());
    }
    EXPECT_GT(reports.back().payload().traffic().down_bytes(), reports.front().payload().traffic().down_bytes());
    EXPECT_GE(longest_idle_run, 3) << "an idle spell long enough for the automatic hangup";
    EXPECT_GE(bursts, 3);
}

TEST(SimLine, TwoClientsShareOneLine) {
    START_SIM(sim, fast + QStringList{"--login-type", "4"});
    CONNECT(a, sim);
    CONNECT(b, sim);
    ASSERT_TRUE(a.log_in());
    ASSERT_TRUE(b.log_in());

    a.send(cmd_online);
    // Client b did not dial: its own state stays 3 while the line's state and channel count
    // change. The two are reported separately in one status.
    EXPECT_TRUE(b.wait_for_status(3, 1, 0)) << "b sees the line dialing";
    EXPECT_TRUE(b.wait_for_status(3, 2, 1)) << "b sees the line up, itself still connected";
    EXPECT_TRUE(a.wait_for_status(5, 2, 1));

    b.send(cmd_online);
    EXPECT_TRUE(b.wait_for_status(5, 2, 1)) << "b joins the line at once";
    // Both clients are online by now, so both counts must be 2. Asked before b joined, the second
    // would still be 1.
    b.send(cmd_status_request);
    const auto report = b.wait_for_command(cmd_status_report);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->payload().status_report().clients_registered(), 2);
    EXPECT_EQ(report->payload().status_report().clients_online(), 2);

    // Leaving takes a back to state 3 but keeps line state 2, because b still uses the line. Only
    // the last client to leave starts the hangup.
    a.send(cmd_offline);
    EXPECT_TRUE(a.wait_for_status(3, 2, 1)) << "a leaves; the line stays up for b";
    b.send(cmd_offline);
    // Both clients see the line hanging up (4), but only b, who ended it, is in client state 6.
    // For a, already off the line, the state stays 3.
    EXPECT_TRUE(b.wait_for([](const Tpacket& p) {
        return p.command() == 1004 && p.header().client_state() == 6 && p.header().line_state() == 4;
    }));
    EXPECT_TRUE(a.wait_for([](const Tpacket& p) {
        return p.command() == 1004 && p.header().client_state() == 3 && p.header().line_state() == 4;
    }));
    EXPECT_TRUE(a.wait_for_status(3, 0, 0));
    EXPECT_TRUE(b.wait_for_status(3, 0, 0));
}

TEST(SimLine, TheLastOnlineClientVanishingHangsUp) {
    START_SIM(sim, fast + QStringList{"--login-type", "4"});
    CONNECT(watcher, sim);
    ASSERT_TRUE(watcher.log_in());
    {
        // The inner scope destroys this client without cmd_offline, so the simulator has to notice
        // the loss of the connection by itself.
        CONNECT(user, sim);
        ASSERT_TRUE(user.log_in());
        user.send(cmd_online);
        // Waiting on the watcher makes sure that the line is up before the user vanishes, and that
        // the watcher has read past the statuses of the dialing.
        ASSERT_TRUE(watcher.wait_for_status(3, 2, 1));
    }  // the user's socket closes here
    EXPECT_TRUE(watcher.wait_for_status(3, 0, 0));
}

TEST(SimCalls, IncomingCallsAreReportedToLoggedInClients) {
    START_SIM(sim, {"--login-type", "4", "--calls", "0.05"});
    CONNECT(client, sim);
    ASSERT_TRUE(client.log_in());
    // Two calls show that the reports repeat. The contents are checked for their form only, such
    // as five characters for the time.
    for (int i = 0; i < 2; ++i) {
        const auto call = client.wait_for_command(cmd_incoming_call);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->size, 94);
        const auto c = call->payload().call();
        EXPECT_FALSE(c.text_0().empty());
        EXPECT_TRUE(c.text_20().starts_with("MSN ")) << c.text_20();
        EXPECT_EQ(c.text_57().size(), 5u) << "HH:MM";
        EXPECT_FALSE(c.text_49().empty());
    }
}

// --- the end of a connection and of the simulator -------------------------------------------------

TEST(SimEnd, DisconnectClosesTheConnectionUnlessSilent) {
    for (const bool silent : {false, true}) {
        START_SIM(sim,
                  silent ? QStringList{"--login-type", "4", "--silent-disconnect"} : QStringList{"--login-type", "4"});
        CONNECT(client, sim);
        ASSERT_TRUE(client.log_in());
        client.send(cmd_disconnect);
        EXPECT_TRUE(client.wait_for([](const Tpacket& p) { return p.is_ack_of(cmd_disconnect); }));
        // The silent case expects no close, so it waits a short 300 ms instead of the full limit.
        EXPECT_EQ(client.wait_closed(silent ? 300 : simtest::wait_ms), !silent) << "silent " << silent;
        if (silent) {
            // A status in reply shows that the silent simulator still serves the client, rather
            // than just leaving a dead connection open.
            client.send(cmd_refresh);
            EXPECT_TRUE(client.wait_for_status(3, 0, 0));
        }
    }
}

TEST(SimEnd, ShutdownTerminatesEveryClientAndExits) {
    START_SIM(sim, {"--login-type", "4"});
    CONNECT(a, sim);
    CONNECT(b, sim);
    CONNECT(not_logged_in, sim);
    ASSERT_TRUE(a.log_in());
    ASSERT_TRUE(b.log_in());
    a.send(cmd_shutdown);
    // A client that never logged in is told and closed as well, although its own shutdown request
    // would have been ignored. Pointers are used because a client cannot be copied.
    for (Traw_client* c : {&a, &b, &not_logged_in}) {
        EXPECT_TRUE(c->wait_for_command(cmd_terminated));
        EXPECT_TRUE(c->wait_closed());
    }
    // No signal is sent here: the simulator must end by itself after the command.
    EXPECT_EQ(sim.wait_exit(), 0);
}

TEST(SimEnd, SigtermSendsDisconnectClosesClientsAndExitsCleanly) {
    START_SIM(sim, {"--login-type", "4"});
    CONNECT(client, sim);
    ASSERT_TRUE(client.log_in());
    EXPECT_EQ(sim.terminate(), 0);
    // The process has already exited at this point. The packet it sent before closing is still in
    // the connection and can be read afterwards.
    EXPECT_TRUE(client.wait_for_command(cmd_disconnect));
    EXPECT_TRUE(client.wait_closed());
}

TEST(SimEnd, TheListeningAddressMustBeLoopback) {
    // START_SIM would fail the test, since this simulator must not start. The constructor returns
    // as soon as the process ends, without waiting out its limit.
    Tsim_process sim({"--listen", "192.0.2.1:16007"});  // the later --listen wins
    EXPECT_FALSE(sim.started());
    EXPECT_EQ(sim.wait_exit(), 2);
}

// --- fault switches ------------------------------------------------------------------------------

TEST(SimFaults, NoAckLeavesOnlyThatCodeUnacknowledged) {
    // The switches name cmd_online (2) and cmd_login (1). cmd_connect is not named, so its
    // acknowledgement must still come.
    START_SIM(sim, fast + QStringList{"--login-type", "4", "--no-ack", "2", "--no-ack", "1"});
    CONNECT(client, sim);
    client.send(cmd_connect);
    ASSERT_TRUE(client.wait_for_command(cmd_login_request));
    EXPECT_EQ(codes_of(client.skipped), std::vector<int32_t>{cmd_ack});
    client.send_login(4, "", "");
    ASSERT_TRUE(client.wait_for_status(3, 0, 0));
    EXPECT_TRUE(client.skipped.empty()) << "no ack of cmd_login";
    client.send(cmd_online);
    ASSERT_TRUE(client.wait_for_status(4, 1, 0)) << "the command still acts";
    EXPECT_TRUE(client.skipped.empty()) << "no ack of cmd_online";
}

TEST(SimFaults, VersionIsSentInEveryPacket) {
    START_SIM(sim, {"--login-type", "4", "--version", "29"});
    CONNECT(client, sim);
    client.send(cmd_connect);
    // The two packets are the acknowledgement and the login request, so the set version is checked
    // in both. The client cuts packets without looking at the version.
    for (int i = 0; i < 2; ++i) {
        const auto p = client.next();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->header().version(), 29);
        EXPECT_EQ(p->header().magic(), qvp3::magic);
    }
}

TEST(SimFaults, BadMagicEveryNthPacketSent) {
    START_SIM(sim, {"--login-type", "4", "--bad-magic-every", "3"});
    CONNECT(client, sim);
    client.send(cmd_connect);  // ack, login request
    // The simulator's packets are counted across all commands: the two answers to cmd_connect are
    // numbers 1 and 2, and this acknowledgement is number 3, the faulty one. The next two are 4
    // and 5 and good again. The client's own acknowledgement draws no answer and does not shift
    // the count.
    client.send(cmd_refresh);  // ack (ignored before login)
    client.send(cmd_status_request);
    client.send(cmd_online);
    std::vector<bool> good;
    for (int i = 0; i < 5; ++i) {
        const auto p = client.next();
        ASSERT_TRUE(p);
        good.push_back(p->header().magic() == qvp3::magic);
    }
    EXPECT_EQ(good, (std::vector<bool>{true, true, false, true, true}));
}

TEST(SimFaults, SplitSendsPacketsInPiecesThatStillAddUp) {
    START_SIM(sim, fast + QStringList{"--login-type", "4", "--split"});
    CONNECT(client, sim);
    ASSERT_TRUE(client.log_in());
    client.send(cmd_online);
    EXPECT_TRUE(client.wait_for_status(5, 2, 1));
    ASSERT_TRUE(client.wait_for_command(cmd_traffic));
    // A packet that arrives in one piece needs at most one read, and several may share one. More
    // reads than packets therefore means that some were split.
    EXPECT_GT(client.reads, client.packets_read) << "packets arrived in pieces";
}

TEST(SimFaults, RefuseAnswersThatCommandWithRefused) {
    START_SIM(sim, fast + QStringList{"--login-type", "4", "--refuse", "2"});
    CONNECT(client, sim);
    ASSERT_TRUE(client.log_in());
    client.send(cmd_online);
    // Refusing does not replace the acknowledgement: it comes first, and cmd_refused follows as
    // the answer to the command.
    EXPECT_TRUE(client.next()->is_ack_of(cmd_online));
    const auto refused = client.next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->command(), cmd_refused);
    EXPECT_EQ(refused->size, 36);
    // The status in reply shows client state 3 and a closed line, so no dialing was started.
    client.send(cmd_refresh);
    EXPECT_TRUE(client.wait_for_status(3, 0, 0)) << "the refused command did nothing";
}

// --- bad input ---------------------------------------------------------------------------------------

TEST(SimBadInput, GarbageAndWrongVersionsAreSurvivedAndTheClientStays) {
    START_SIM(sim, {"--login-type", "4"});
    CONNECT(client, sim);
    // None of these bytes can begin a magic, so the simulator has to drop them all before it finds
    // the packet that follows.
    client.send_raw(QByteArray(100, '\xEE'));
    client.send(cmd_connect, {}, 29);  // acknowledged, not acted on
    const auto ack = client.next();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->is_ack_of(cmd_connect));
    // After this magic the simulator has to treat what follows as a packet. The zeros sent next
    // give it bytes to use up before the good packet.
    client.send_raw(QByteArray("\xC4\xD8\x06\x27junk", 8));  // a magic followed by rubbish
    client.send_raw(QByteArray(40, '\0'));
    client.send(cmd_connect);  // resynchronised: a good packet is served again
    // Packets made from the rubbish may be acknowledged first, so this waits for the login request
    // instead of taking the next packet.
    EXPECT_TRUE(client.wait_for_command(cmd_login_request));
    EXPECT_TRUE(sim.running());
}

TEST(SimBadInput, AClientSendingGarbageOrVanishingMidPacketDoesNotDisturbAnother) {
    START_SIM(sim, {"--login-type", "4"});
    CONNECT(good, sim);
    ASSERT_TRUE(good.log_in());
    for (int round = 0; round < 3; ++round) {
        CONNECT(bad, sim);
        // The junk is the same in each run and shifted by the round. Each byte is 17 less than the
        // one before, modulo 256, so 0xC4 is followed by 0xB3 and no magic ever appears in it.
        QByteArray junk;
        for (int i = 0; i < 5000; ++i)
            junk += static_cast<char>((i * 7919 + round) & 0xFF);
        bad.send_raw(junk);
        // The length is given because the zero bytes would otherwise end the string. The piece
        // stops right after the command, so the rest of the packet stays missing.
        bad.send_raw(QByteArray("\xC4\xD8\x06\x27\x1E\x00\x00\x00\x01\x00\x00\x00", 12));  // half a cmd_login
    }  // each bad client vanishes here, mid-packet
    good.send(cmd_status_request);
    const auto report = good.wait_for_command(cmd_status_report);
    ASSERT_TRUE(report);
    // Only the good client is logged in, so the bad connections must not be counted as registered.
    EXPECT_EQ(report->payload().status_report().clients_registered(), 1);
    EXPECT_TRUE(sim.running());
    sim.terminate();
    EXPECT_TRUE(sim.log().contains("unfinished packet"));
}

// --- capacity --------------------------------------------------------------------------------

TEST(SimCapacity, ABurstOfAThousandConnectionsWaitsInTheBacklogWhileTheSimulatorIsBusy) {
    // The test's own end of each connection needs a descriptor too.
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    constexpr int burst = 1000;
    // The burst asks for 2 * 1000 + 64 = 2064 descriptors. Where the system's hard limit is lower,
    // the test is skipped, not failed.
    if (own.rlim_cur < 2 * burst + 64) GTEST_SKIP() << "descriptor limit too low for the burst";

    // The simulator's limit of 2000 also becomes its hard limit. It stays below the one checked
    // above, which the child inherits and could not exceed.
    START_SIM(sim, {"--login-type", "4", "--quiet"}, 2 * burst);
    // Stopped, it accepts nothing: every handshake must be completed by the kernel's
    // backlog alone, and one that does not fit would wait for a SYN retransmission.
    sim.pause(true);
    std::vector<std::unique_ptr<Traw_client>> clients;
    for (int i = 0; i < burst; ++i) {
        clients.push_back(std::make_unique<Traw_client>());
        // Connected here means only that the kernel finished the handshake; the stopped simulator
        // has not accepted anything yet.
        ASSERT_TRUE(clients.back()->connect_to(sim.port())) << "connection " << i;
    }
    sim.pause(false);
    for (auto& c : clients)
        c->send(cmd_connect);
    int answered = 0;
    // The waits go through the clients one by one, but each runs the shared event loop, so replies
    // to the others arrive meanwhile.
    for (auto& c : clients)
        answered += c->wait_for_command(cmd_login_request) ? 1 : 0;
    EXPECT_EQ(answered, burst);
}

TEST(SimCapacity, OutOfDescriptorsItLogsOnceAndTakesTheNextClientWhenOneLeaves) {
    // A few clients fit beside the simulator's own descriptors.
    START_SIM(sim, {"--login-type", "4"}, 24);
    constexpr int offered = 30;
    std::vector<std::unique_ptr<Traw_client>> clients;
    for (int i = 0; i < offered; ++i) {
        clients.push_back(std::make_unique<Traw_client>());
        // All 30 connections succeed, since the backlog takes those the simulator has no
        // descriptor for. Only a login request shows that a client was accepted.
        ASSERT_TRUE(clients.back()->connect_to(sim.port()));
        clients.back()->send(cmd_connect);
    }
    // Clients are accepted in the order they came; the first one left waiting gets nothing.
    size_t served = 0;
    // The first client gets the longer wait, the others one second each. The loop stops at the
    // first one left unanswered, so `served` is both the number accepted and the index of the next
    // in line.
    while (served < clients.size() &&
           clients[served]->wait_for_command(cmd_login_request, served == 0 ? simtest::wait_ms : 1000))
        ++served;
    ASSERT_GT(served, 0u);
    // Someone must be left waiting, otherwise the limit was never reached and there would be no
    // client for the loop below to test.
    ASSERT_LT(served, clients.size());
    for (int leaving = 0; leaving < 2; ++leaving) {
        // Destroying a client frees one of the simulator's descriptors. With ten served, client 0
        // leaves and client 10 is answered, then client 1 leaves and client 11 is answered.
        clients[static_cast<size_t>(leaving)].reset();
        EXPECT_TRUE(clients[served]->wait_for_command(cmd_login_request)) << "after " << leaving + 1 << " left";
        ++served;
    }
    EXPECT_TRUE(sim.running());
    sim.terminate();
    // The limit is reached again after each replacement, yet the whole run may log the failure
    // only once.
    EXPECT_EQ(sim.log().count("cannot accept"), 1) << sim.log().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before any test runs, because the sockets, the child
    // process and all bounded waits need its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
