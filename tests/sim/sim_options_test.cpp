/*
 * Checks how the simulator's command line becomes a set of options or a message with exit code 2.
 * The parse() helper calls the parser directly, so no simulator is started. Each test first looks
 * at whether the result holds options, since the values can be read only then.
 */
#include "tools/qvp3-sim/sim_options.h"

#include <gtest/gtest.h>

namespace {

// The parser takes a full argument list, with the program's name in front, so the tests can list
// just the options.
Tsim_parse_result parse(QStringList args) {
    args.prepend("qvp3-sim");
    return sim_parse_options(args);
}

TEST(SimOptions, DefaultsListenOnLoopback16007WithLoginType1) {
    const auto r = parse({});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->listen_host, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(r.options->listen_port, 16007);
    EXPECT_EQ(r.options->login_type, 1u);
    EXPECT_DOUBLE_EQ(r.options->dial_seconds, 2.0);
    EXPECT_DOUBLE_EQ(r.options->traffic_interval, 3.0);
    EXPECT_TRUE(r.options->users.isEmpty());
}

TEST(SimOptions, ValuesAreReadAndRepeatableOptionsCollected) {
    // A user is split at the first colon: "alice:se:cret" gives the password "se:cret", and "bob:"
    // an empty one. Port 0 is valid, and "-5" is taken as the value of --no-ack, not as an option.
    const auto r = parse({"--listen", "[::1]:0", "--user", "alice:se:cret", "--user", "bob:", "--no-ack", "2",
                          "--no-ack", "-5", "--traffic-interval", "0.2", "--login-type", "7", "--version", "29"});
    ASSERT_TRUE(r.options) << r.message.toStdString();
    EXPECT_EQ(r.options->listen_host, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_EQ(r.options->listen_port, 0);
    ASSERT_EQ(r.options->users.size(), 2);
    EXPECT_EQ(r.options->users[0].name, "alice");
    EXPECT_EQ(r.options->users[0].password, "se:cret");
    EXPECT_EQ(r.options->users[1].password, "");
    EXPECT_EQ(r.options->no_ack, (QSet<int32_t>{2, -5}));
    EXPECT_DOUBLE_EQ(r.options->traffic_interval, 0.2);
    EXPECT_EQ(r.options->login_type, 7u);
    EXPECT_EQ(r.options->version, 29);
}

TEST(SimOptions, BadValuesAreRejectedWithAMessage) {
    struct Row {
        QStringList args;
        const char* message_part;
    };
    // Each message must name what was wrong. 65536 is one more than a 16-bit version can hold, and
    // 70000 exceeds the highest port, 65535.
    const Row rows[] = {
        {{"--listen", "192.0.2.1:16007"}, "--allow-remote"},
        {{"--listen", "127.0.0.1"}, "HOST:PORT"},
        {{"--listen", "127.0.0.1:70000"}, "port"},
        {{"--listen", "example.org:1"}, "not an IP address"},
        {{"--user", ":pw"}, "NAME:PASSWORD"},
        {{"--traffic-interval", "0"}, "--traffic-interval"},
        {{"--dial-seconds", "soon"}, "--dial-seconds"},
        {{"--bad-magic-every", "0"}, "--bad-magic-every"},
        {{"--no-ack", "x"}, "--no-ack"},
        {{"--version", "65536"}, "--version"},
        {{"--frobnicate"}, "frobnicate"},
        {{"stray"}, "stray"},
    };
    for (const Row& r : rows) {
        const auto result = parse(r.args);
        EXPECT_FALSE(result.options) << r.args.join(' ').toStdString();
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_TRUE(result.message.contains(r.message_part)) << result.message.toStdString();
    }
    // A rejected --user never echoes its value, which holds a password.
    EXPECT_FALSE(parse({"--user", "nocolonsecret"}).message.contains("nocolonsecret"));
}

TEST(SimOptions, RemoteListeningNeedsTheSwitch) {
    // The wildcard address is not loopback, so it takes --allow-remote, the switch that the first
    // rejected row's message names.
    const auto r = parse({"--listen", "0.0.0.0:0", "--allow-remote"});
    ASSERT_TRUE(r.options);
    EXPECT_EQ(r.options->listen_host, QHostAddress(QHostAddress::AnyIPv4));
}

}  // namespace
