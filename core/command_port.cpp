/*
 * Turns user commands into work for the queue, the connection or the status object. request()
 * checks enabled() and then calls the same ask(), connect() and disconnect() that are open to
 * direct callers, which check nothing themselves.
 */
#include "core/command_port.h"

#include "protocol/qvp3_command.h"

void Tcommand_port::ask(int32_t command) {
    if (events_) events_->command_asked(command);
    queue_.enqueue(command, nullptr, 0, Tcommand_origin::asked);
}

void Tcommand_port::connect() {
    if (events_) events_->connect_asked();
    connection_.mn_server_connectClick();
}

void Tcommand_port::disconnect(Tdisconnect_wait_view* wait_view) {
    // Told before the call, because the wait inside it runs the event loop: the connection may end
    // there, and this port may be gone on return.
    if (events_) events_->command_asked(cmd_disconnect);
    connection_.mn_server_disconnectClick(wait_view);
}

void Tcommand_port::exit() {
    minidisp_.hide();
    app_.quit();
}

bool Tcommand_port::enabled(Tuser_command command) const {
    switch (command) {
    case Tuser_command::online: return status_.enabled(Tview_command::bt_online);
    case Tuser_command::offline: return status_.enabled(Tview_command::bt_offline);
    case Tuser_command::autohangup_on:
    case Tuser_command::autohangup_off: return true;
    case Tuser_command::connect: return status_.enabled(Tview_command::mn_server_connect);
    case Tuser_command::disconnect: return status_.enabled(Tview_command::mn_server_disconnect);
    }
    // Reached only by a value outside the enumerators, which request() then refuses.
    return false;
}

bool Tcommand_port::request(Tuser_command command) {
    if (!enabled(command)) return false;
    switch (command) {
    case Tuser_command::online: ask(cmd_online); break;
    case Tuser_command::offline: ask(cmd_offline); break;
    case Tuser_command::autohangup_on: status_.set_autohangup(true); break;
    case Tuser_command::autohangup_off: status_.set_autohangup(false); break;
    case Tuser_command::connect: connect(); break;
    case Tuser_command::disconnect: disconnect(); break;
    }
    // True means the command was passed on, not that it succeeded: online is only queued, and a
    // failed open is swallowed by the connection.
    return true;
}
