#pragma once
// The simulator's command line.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct Tsim_user {
    QByteArray name;
    QByteArray password;
};

struct Tsim_options {
    QHostAddress listen_host{QHostAddress::LocalHost};
    uint16_t listen_port = 16007;
    uint32_t login_type = 1;
    QList<Tsim_user> users;
    double dial_seconds = 2.0;
    double hangup_seconds = 1.0;
    double traffic_interval = 3.0;
    double calls_seconds = 0.0;  // 0: no incoming calls
    double ack_seconds = 4.0;    // the client's acknowledgements are due within this time
    bool fail_channel = false;
    QSet<int32_t> no_ack;
    QSet<int32_t> refuse;
    uint16_t version = 30;
    int bad_magic_every = 0;  // 0: never
    bool split = false;
    bool silent_disconnect = false;
    bool quiet = false;
    std::optional<uint32_t> seed;  // none: a random seed
};

struct Tsim_parse_result {
    std::optional<Tsim_options> options;  // none: exit with `exit_code` after printing `message`
    QString message;
    int exit_code = 0;
};

// Parses the arguments (argv[0] first). --help and errors come back as a message and an
// exit code instead of options.
Tsim_parse_result sim_parse_options(const QStringList& arguments);
