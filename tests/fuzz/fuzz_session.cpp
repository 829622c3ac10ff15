// The whole client logic as the program composes it (engine, dispatch, login, automatic
// hangup, state machine, connection handling, settings on an in-memory key), driven by a
// script read from the fuzzer's bytes: server bytes raw or as packets with any status
// fields and payload, in any pieces; connects and disconnects; the user's commands and
// check marks; clock steps; failing sends; "&Disconnect" with its wait; and handlers that
// run inside boxes and the login dialog. After every step the engine, the queue, the
// states and what the fake window shows must agree.

#include <memory>
#include <string>
#include <utility>

#include "core/globals.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

namespace {

using namespace logic_test;

// Commands the windows queue by themselves (buttons, menus, timers).
constexpr int32_t user_commands[] = {cmd_online,       cmd_offline, cmd_shutdown,      cmd_channel2_on,
                                     cmd_channel2_off, cmd_refresh, cmd_status_request};

// What the main window shows for each client state (Table of the state machine); -1: kept.
struct Tclient_row {
    const char* text;
    int enabled[8];  // in the order of Tview_command; -1 where it depends on the line
    int timer;
    int color;  // 0 desktop, 1 line-dependent (state 3), 2 lime, -1 kept
};
constexpr Tclient_row client_rows[] = {
    {"disconnected", {1, 0, 0, 0, 1, 0, 0, 0}, 0, 0},
    {"server found", {0, 0, 0, 0, 0, 1, 0, 0}, 0, 0},
    {"connected to server", {0, 0, 1, 1, 0, 1, -1, 0}, 1, 1},
    {"dialing...", {0, 0, 1, 1, 0, 1, 0, 0}, -1, -1},
    {"ONLINE", {0, 1, 1, 1, 0, 1, 0, 1}, -1, 2},
    {"hanging up...", {0, 0, 1, 1, 0, 1, 0, 0}, -1, -1},
};
constexpr const char* line_texts[] = {"closed",          "dialing...", "ESTABLISHED",
                                      "manually opened", "closing...", "CLOSE ERROR"};

// The recording socket, except that nothing more is received once the connection is
// down, as with the real socket, and that a send may end the connection from inside (as
// the real one does past its bound of bytes waiting to be sent).
class Tgated_socket final : public Tclient_socket {
public:
    explicit Tgated_socket(Tfake_socket& inner) : inner_(inner) {}
    bool set_address(std::string_view a) override { return inner_.set_address(a); }
    bool set_host(std::string_view h) override { return inner_.set_host(h); }
    bool set_port(int32_t p) override { return inner_.set_port(p); }
    bool is_active() const override { return inner_.is_active(); }
    void open() override { inner_.open(); }
    void close() override { inner_.close(); }
    int32_t receive(std::span<uint8_t> into) override { return inner_.connected ? inner_.receive(into) : 0; }
    int32_t send(std::span<const uint8_t> bytes) override {
        if (std::exchange(close_in_next_send, false) && inner_.connected) {
            inner_.close();
            return 0;
        }
        return inner_.send(bytes);
    }
    void set_events(Tsocket_events* e) override { inner_.set_events(e); }

    bool close_in_next_send = false;

private:
    Tfake_socket& inner_;
};

class Tsession_run {
public:
    explicit Tsession_run(FuzzedDataProvider& in) : in_(in) {
        socket_.active = false;
        socket_.connected = false;
        login_dialog_.on_run = [this](Tsettings& s) {
            s.user_name = in_.ConsumeRandomLengthString(24);
            s.user_password = in_.ConsumeRandomLengthString(24);
            if (in_.ConsumeBool()) nested_step();
        };
        app_.on_process_events = [this](int32_t max_wait_ms) {
            // The wait sleeps; meanwhile the server may end the connection or say something.
            clock_.now += max_wait_ms / 1000 + 1;
            if (in_.ConsumeIntegralInRange(0, 3) == 0) nested_step();
        };
        globals_ = std::make_unique<Tglobals>(env());
    }
    ~Tsession_run() {
        app_.on_process_events = [this](int32_t ms) { clock_.now += ms / 1000 + 1; };
        login_dialog_.on_run = nullptr;
        app_.inside_next_box = nullptr;
        globals_.reset();
    }

    void run() {
        while (in_.remaining_bytes() > 0) {
            step();
            check();
        }
    }

private:
    Tglobals_env env() {
        return Tglobals_env{
            .socket = gated_,
            .clock = clock_,
            .app = app_,
            .protection = protection_,
            .open_key_store = [] { return std::make_unique<Tmemory_key_store>(); },
            .status_view = status_view_,
            .traffic_view = traffic_view_,
            .settings_view = settings_view_,
            .server_status_view = server_status_view_,
            .login_dialog = login_dialog_,
            .make_minidisp =
                [this] {
                    auto m = std::make_unique<Tfake_minidisp>(log_);
                    minidisp_ = m.get();
                    return m;
                },
            .disconnect_wait_seconds = 60,
        };
    }

    void step() {
        switch (in_.ConsumeIntegralInRange(0, 12)) {
        case 0: arrive(in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 120))); break;
        case 1: arrive_in_pieces(packet()); break;
        case 2: arrive_in_pieces(ack_packet(acked_code())); break;
        case 3: clock_.now += in_.ConsumeIntegralInRange(0, 10); break;
        case 4: connect(); break;
        case 5: socket_.close(); break;  // the connection goes down
        case 6: user_settings(); break;
        case 7: globals_->queue().enqueue(in_.PickValueInArray(user_commands)); break;
        case 8: app_.inside_next_box = [this] { nested_step(); }; break;
        case 9:
            socket_.fail_sends = in_.ConsumeBool();
            gated_.close_in_next_send = in_.ConsumeBool();
            break;
        case 10: globals_->connection().mn_server_disconnectClick(); break;
        case 11: globals_->connection().mn_server_connectClick(); break;
        case 12:  // "&Clear"
            traffic_view_.calls.clear();
            traffic_view_.labels.erase(Ttraffic_label::lb_calls);
            traffic_view_.selected = -1;
            break;
        }
    }

    // What a handler of a nested event loop (a box, the login dialog, the disconnect wait)
    // does. It arms nothing, so nesting stays shallow.
    void nested_step() {
        switch (in_.ConsumeIntegralInRange(0, 6)) {
        case 0: arrive(in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 120))); break;
        case 1: arrive_in_pieces(packet()); break;
        case 2: socket_.close(); break;
        case 3: connect(); break;
        case 4: globals_->queue().enqueue(in_.PickValueInArray(user_commands)); break;
        case 5: clock_.now += in_.ConsumeIntegralInRange(0, 10); break;
        case 6: user_settings(); break;
        }
    }

    void connect() {
        if (socket_.active) return;
        socket_.active = socket_.connected = true;
        socket_.events->on_lookup();
        socket_.events->on_connecting();
        socket_.events->on_connect();
    }

    void user_settings() {
        Tsettings& s = *g_settings;
        switch (in_.ConsumeIntegralInRange(0, 4)) {
        case 0: g_status->set_auto_online(in_.ConsumeBool()); break;
        case 1: g_status->set_autohangup(in_.ConsumeBool()); break;
        case 2:
            s.maxtput = in_.ConsumeIntegral<int32_t>();
            s.showisdn = in_.ConsumeBool();
            s.save_pwd = in_.ConsumeBool();
            break;
        case 3:
            s.online_on_startup = in_.ConsumeBool();
            s.always_2_chan = in_.ConsumeBool();
            s.minidisp_use = in_.ConsumeBool();
            break;
        case 4: {
            Tautohangup& a = *s.autohangup;
            a.interval = in_.ConsumeIntegralInRange(-2, 6);
            a.time = in_.ConsumeIntegral<int32_t>();
            a.chk_time = in_.ConsumeBool();
            a.down = in_.ConsumeIntegral<int32_t>();
            a.chk_down = in_.ConsumeBool();
            a.up = in_.ConsumeIntegral<int32_t>();
            a.chk_up = in_.ConsumeBool();
            break;
        }
        }
    }

    // A packet of any code with any status fields, its payload from the fuzzer.
    std::vector<uint8_t> packet() {
        const int32_t code = fuzz::pick_code(in_);
        Tstatus_fields s;
        s.has_status = in_.ConsumeIntegralInRange(0, 7) == 0 ? in_.ConsumeIntegral<uint32_t>() : 1;
        s.client_state = in_.ConsumeIntegralInRange(0, 7) == 0 ? in_.ConsumeIntegral<uint32_t>()
                                                               : in_.ConsumeIntegralInRange<uint32_t>(1, 6);
        s.line_no = in_.ConsumeIntegralInRange(0, 7) == 0 ? in_.ConsumeIntegral<uint32_t>() : 1;
        s.line_state = in_.ConsumeIntegralInRange(0, 7) == 0 ? in_.ConsumeIntegral<uint32_t>()
                                                             : in_.ConsumeIntegralInRange<uint32_t>(0, 5);
        s.channels = in_.ConsumeIntegralInRange(-1, 3);
        auto p = server_packet(code, s);
        const auto payload = in_.ConsumeBytes<uint8_t>(p.size() - qvp3::header_size);
        std::copy(payload.begin(), payload.end(), p.begin() + qvp3::header_size);
        return p;
    }

    int32_t acked_code() {
        const MyTListItem* item = g_io_qvp3->queue().first;
        if (item && in_.ConsumeBool()) {
            for (int skip = in_.ConsumeIntegralInRange(0, 3); skip > 0 && item->next; --skip)
                item = item->next;
            return static_cast<const TOrderQueueItem*>(item)->command;
        }
        return fuzz::pick_code(in_);
    }

    void arrive_in_pieces(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (at < bytes.size() && in_.remaining_bytes() > 0) {
            const size_t n = in_.ConsumeIntegralInRange<size_t>(1, bytes.size() - at);
            arrive(
                {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)});
            at += n;
        }
    }

    // Bytes reach the client only over an open connection.
    void arrive(std::vector<uint8_t> bytes) {
        if (!socket_.connected) return;
        socket_.push_chunk(std::move(bytes));
        socket_.events->on_read();
    }

    void check() {
        fuzz::check_engine(*g_io_qvp3, *g_runtime, true);
        fuzz::check_sent(socket_.packets);
        check_view();
        socket_.packets.clear();
        socket_.sent.clear();
        socket_.chunks.clear();  // left unread by a connection that went down
        app_.boxes.clear();
        log_.clear();
    }

    // Between two steps the window shows the current states (the state machine has
    // applied every change).
    void check_view() {
        const Tstatus& st = *g_status;
        const uint32_t client = st.client_state();
        const uint32_t line = st.line_state();
        QVT_CHECK(client >= cs_disconnected && client <= cs_hanging_up);
        const Tclient_row& row = client_rows[client - 1];
        const std::string& text = status_view_.client_text;
        if (client == cs_disconnected)
            QVT_CHECK(text == row.text || text == "connecting to server...");
        else
            QVT_CHECK(text == row.text);
        for (int c = 0; c < 8; ++c) {
            const auto command = static_cast<Tview_command>(c);
            const bool on = status_view_.enabled.at(command);
            if (row.enabled[c] >= 0)
                QVT_CHECK(on == (row.enabled[c] == 1));
            else
                QVT_CHECK(on == !(line == 1 || line == 3 || line == 4 || line == 5));
        }
        if (row.timer >= 0) QVT_CHECK(status_view_.timer == (row.timer == 1));
        const Trgb color = *status_view_.color;
        const bool blue_allowed = line == ls_manually_opened && color == colors::blue;
        if (row.color == 0) QVT_CHECK(color == Trgb::desktop() || blue_allowed);
        if (row.color == 1) QVT_CHECK(color == (line == 2 || line == 3 ? colors::yellow : colors::red) || blue_allowed);
        if (row.color == 2) QVT_CHECK(color == colors::lime || blue_allowed);
        if (line <= 5) QVT_CHECK(status_view_.line_text == line_texts[line]);
        if (line == ls_closed || line == ls_dialing || line == ls_closing) QVT_CHECK(!minidisp_->shown);
        if (status_view_.isdn_mark) QVT_CHECK(*status_view_.isdn_mark == (st.channel_count() >= 2));

        for (const auto& [bar, position] : traffic_view_.bars)
            QVT_CHECK(position >= 0 && position <= 100);
        // Each call is appended, selected and counted at once.
        if (const auto calls = traffic_view_.calls.size(); calls > 0) {
            QVT_CHECK(traffic_view_.labels.at(Ttraffic_label::lb_calls) == std::to_string(calls));
            QVT_CHECK(traffic_view_.selected == static_cast<int32_t>(calls) - 1);
        }
    }

    FuzzedDataProvider& in_;
    Tlog log_;
    Tfake_socket socket_;
    Tgated_socket gated_{socket_};
    Tfake_clock clock_;
    Tfake_app app_;
    Tplain_protection protection_;
    Tfake_status_view status_view_{log_};
    Tfake_traffic_view traffic_view_{log_};
    Tfake_settings_view settings_view_;
    Tfake_server_status_view server_status_view_{log_};
    Tfake_login_dialog login_dialog_{log_};
    Tfake_minidisp* minidisp_ = nullptr;
    std::unique_ptr<Tglobals> globals_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Tsession_run run(in);
    run.run();
    return 0;
}
