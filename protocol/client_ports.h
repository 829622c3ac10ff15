#pragma once
// Narrow interfaces through which the protocol layer reaches its collaborators above it:
// the state machine, the command queue, the main window's traffic display, the server
// status window and the login dialog. The windows (and the tests' fakes) implement them.
// Texts are 8-bit strings, passed byte for byte.

#include <cstdint>
#include <memory>
#include <string_view>

#include "protocol/client_events.h"
#include "protocol/command_origin.h"

class Tio_qvp3;
class Tsettings;

// The client and line state machine (implemented by Tstatus in core/).
class Tstate_machine {
public:
    virtual void set_client_state(uint32_t state) = 0;
    virtual void set_line_state(uint32_t state) = 0;
    virtual void set_channel_count(int32_t count) = 0;
    // The figures of the traffic report just shown; every view of the client shows these.
    virtual void set_traffic(const Ttraffic_figures& figures) = 0;
    virtual uint32_t client_state() const = 0;
    // "&Automatic hangup": whether a report is evaluated.
    virtual bool autohangup_on() const = 0;

protected:
    ~Tstate_machine() = default;
};

// Where commands to the server go; the queue takes ownership of the payload.
class Tcommand_queue {
public:
    virtual void enqueue(int32_t command, std::unique_ptr<uint8_t[]> payload = nullptr, int32_t length = 0,
                         Tcommand_origin origin = Tcommand_origin::routine) = 0;

protected:
    ~Tcommand_queue() = default;
};

// The protocol engine's own queue behind that interface.
class Tengine_queue final : public Tcommand_queue {
public:
    explicit Tengine_queue(Tio_qvp3& engine) : engine_(engine) {}
    void enqueue(int32_t command, std::unique_ptr<uint8_t[]> payload = nullptr, int32_t length = 0,
                 Tcommand_origin origin = Tcommand_origin::routine) override;

private:
    Tio_qvp3& engine_;
};

// Ends the connection: closes the socket and runs the disconnect handling, also when the
// socket is closed already but the client still counts itself connected.
class Tconnection_closer {
public:
    virtual void close_connection() = 0;

protected:
    ~Tconnection_closer() = default;
};

// The main window's traffic display and calls list.
enum class Ttraffic_label { lb_down, lb_downl, lb_tdown, lb_up, lb_upl, lb_tup, lb_calls };
// The labels that show a connection's rates and totals (not the calls counter).
inline constexpr Ttraffic_label traffic_value_labels[] = {Ttraffic_label::lb_down,  Ttraffic_label::lb_downl,
                                                          Ttraffic_label::lb_tdown, Ttraffic_label::lb_up,
                                                          Ttraffic_label::lb_upl,   Ttraffic_label::lb_tup};
enum class Ttraffic_bar { pb_down, pb_up };

class Ttraffic_view {
public:
    virtual void set_label(Ttraffic_label label, std::string_view text) = 0;
    virtual void set_bar(Ttraffic_bar bar, int32_t position) = 0;  // 0 to 100
    virtual void set_online_time(std::string_view text) = 0;       // status bar panel 0
    virtual void append_call(std::string_view line) = 0;           // cb_calls, at the end
    virtual void select_call(int32_t index) = 0;                   // cb_calls, from 0
    virtual int32_t call_count() const = 0;                        // entries in cb_calls

protected:
    ~Ttraffic_view() = default;
};

// The server status window's four values.
enum class Tsrvstat_label { lb_regged, lb_online, lb_constatus, lb_channels };

class Tserver_status_view {
public:
    virtual void set_label(Tsrvstat_label label, std::string_view text) = 0;

protected:
    ~Tserver_status_view() = default;
};

// Creates the login dialog, shows it modally (a nested event loop) and releases it. On OK
// the dialog itself writes user_name and user_password into the settings; the result is
// not used. While settings.saved_password_lost(), the dialog says that the saved password
// could not be read.
class Tlogin_dialog {
public:
    virtual void run_modal(Tsettings& settings) = 0;

protected:
    ~Tlogin_dialog() = default;
};
