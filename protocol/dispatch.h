#pragma once
// Acts on every checked server packet that is not an acknowledgement: takes the header's
// status fields into the state machine, then acts on the command code (traffic display,
// calls list, server status window, server messages, closing the connection, login,
// automatic hangup).

#include <cstdint>

#include "platform/app_services.h"
#include "protocol/client_events.h"
#include "protocol/client_ports.h"
#include "protocol/io_qvp3.h"
#include "protocol/line_budget.h"
#include "protocol/login.h"
#include "protocol/minidisp_controller.h"
#include "protocol/qvp3.h"
#include "protocol/runtime.h"

class Tsettings;

struct Tdispatch_links {
    Tstate_machine& state;
    Ttraffic_view& traffic;
    Tserver_status_view& server_status;
    Tminidisp_controller& minidisp;
    Tsettings& settings;
    Truntime& runtime;
    Tcommand_queue& queue;
    Tapp_services& app;
    Tconnection_closer& closer;  // the disconnect handling has run when it returns
    Tlogin_dialog& login_dialog;
    Tclient_events* events = nullptr;  // told what was shown; none: nobody watches
    Tline_budget* budget = nullptr;    // asked after each traffic report; none: no budget
};

class Tdispatch final : public Tpacket_dispatcher {
public:
    explicit Tdispatch(const Tdispatch_links& links);

    void dispatch(const Tqvp3& packet) override;

private:
    void take_status(const Tqvp3& packet);
    void status_report(const Tqvp3& packet);
    void traffic_report(const Tqvp3& packet);
    void incoming_call(const Tqvp3& packet);
    void server_message(std::string_view text);

    Tdispatch_links links_;
    Tlogin login_;
};
