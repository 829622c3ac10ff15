#pragma once
// The dispatch with the real engine on a fake socket, the real settings on a key in
// memory, and recording fakes for everything else. One log records every effect in order.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/client_states.h"
#include "protocol/dispatch.h"
#include "protocol/io_qvp3.h"
#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

namespace logic_test {

// Records what the dispatch asks of the state machine and keeps the client state.
class Tlog_state final : public Tstate_machine {
public:
    explicit Tlog_state(Tlog& log) : log_(log) {}
    void set_client_state(uint32_t s) override {
        client = s;
        log_.push_back("state client " + std::to_string(s));
    }
    void set_line_state(uint32_t s) override { log_.push_back("state line " + std::to_string(s)); }
    void set_channel_count(int32_t c) override { log_.push_back("state channels " + std::to_string(c)); }
    void set_traffic(const Ttraffic_figures& f) override { traffic = f; }
    uint32_t client_state() const override { return client; }
    bool autohangup_on() const override { return autohangup; }
    uint32_t client = cs_connected;
    bool autohangup = false;
    Ttraffic_figures traffic{};

private:
    Tlog& log_;
};

// Stands in for the connection logic's disconnect handler: a closed socket resets the engine.
class Tlog_events final : public Tsocket_events {
public:
    Tlog_events(Tlog& log, Tio_qvp3& engine) : log_(log), engine_(engine) {}
    void on_lookup() override {}
    void on_connecting() override {}
    void on_connect() override {}
    void on_disconnect() override {
        log_.push_back("socket closed");
        engine_.reset();
    }
    void on_read() override {}
    void on_failed() override {}

private:
    Tlog& log_;
    Tio_qvp3& engine_;
};

// Stands in for the connection logic's closing: the socket's close alone.
class Tsocket_closer final : public Tconnection_closer {
public:
    explicit Tsocket_closer(Tclient_socket& socket) : socket_(socket) {}
    void close_connection() override { socket_.close(); }

private:
    Tclient_socket& socket_;
};

class DispatchTest : public testing::Test {
protected:
    DispatchTest() {
        socket.on_send = [this](std::span<const uint8_t> bytes) { log.push_back(sent_name(bytes)); };
        socket.set_events(&events);
        engine.set_dispatcher(&dispatch);
        log.clear();
    }

    // The server's bytes arrive in one read event.
    void receive(const std::vector<uint8_t>& bytes) {
        socket.push_chunk(bytes);
        engine.tcp_sock_read(socket);
    }

    Tlog log;
    Tfake_socket socket;
    Tfake_clock clock;
    Tlog_app app{log};
    Truntime runtime;
    Tio_qvp3 engine{socket, clock, app, runtime};
    Tengine_queue queue{engine};
    Tlog_events events{log, engine};
    Tlog_state state{log};
    Tfake_traffic_view traffic{log};
    Tfake_server_status_view server_status{log};
    Tfake_minidisp minidisp{log};
    Tfake_login_dialog login_dialog{log};
    Tmemory_settings settings{app, socket};
    Tsocket_closer closer{socket};
    Tdispatch dispatch{
        Tdispatch_links{state, traffic, server_status, minidisp, *settings, runtime, queue, app, closer, login_dialog}};
};

}  // namespace logic_test
