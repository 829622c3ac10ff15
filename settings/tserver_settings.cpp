/*
 * Keeps the choice of server, by address or by host name, with its port and the place of its
 * dialog, and carries it between the settings key, the dialog and the socket. Construction loads
 * the values and then hands them to the socket; destruction writes them back, so the key must
 * outlive this object. Dialog edits change only the fields here: the socket sees them at the next
 * apply_to_socket, the key at the next save.
 */
#include "settings/tserver_settings.h"

#include <string>

#include "settings/value_io.h"
#include "platform/shown_text.h"

namespace {

constexpr int32_t dialog_width = 436;
constexpr int32_t dialog_height = 209;

}  // namespace

Tserver_settings::Tserver_settings(Tkey_store& store_key, Tapp_services& app, Tclient_socket& socket)
    : store_key(store_key), app(app) {
    load();
    apply_to_socket(socket);
}

Tserver_settings::~Tserver_settings() { save(); }

// A failed read leaves the earlier fields already replaced: if "port" fails, both switches hold
// stored values and the rest old ones. set_defaults therefore assigns all ten fields, so no
// mixture is saved.
bool Tserver_settings::load() {
    Tvalue_reader r(store_key);
    r.boolean("is_ip", is_ip);
    r.boolean("is_hostname", is_hostname);
    r.integer("port", port);
    r.text("ip", ip);
    r.text("hostname", hostname);
    r.integer("srvset_top", srvset_top);
    r.integer("srvset_left", srvset_left);
    r.integer("srvset_height", srvset_height);
    r.integer("srvset_width", srvset_width);
    r.integer("item_id", item_id);
    fall_back = {};
    if (r.ok()) return true;
    // Must come before save, or the copy would hold the defaults instead of the values that were
    // refused.
    fall_back = prepare_fall_back(store_key, r);
    set_defaults();
    save();
    return false;
}

bool Tserver_settings::save() {
    Tvalue_writer w(store_key);
    w.boolean("is_ip", is_ip);
    w.boolean("is_hostname", is_hostname);
    w.integer("port", port);
    w.text("hostname", hostname);
    w.text("ip", ip);
    w.integer("srvset_top", srvset_top);
    w.integer("srvset_left", srvset_left);
    w.integer("srvset_height", srvset_height);
    w.integer("srvset_width", srvset_width);
    w.integer("item_id", item_id);
    return w.finish();
}

void Tserver_settings::set_defaults() {
    // On a 1920 by 1080 screen this gives top (1080 - 209) / 2 = 435 and left (1920 - 436) / 2 =
    // 742.
    const Tposition centre = centred_position(app.screen_size(), dialog_width, dialog_height);
    srvset_top = centre.top;
    srvset_left = centre.left;
    srvset_height = dialog_height;
    srvset_width = dialog_width;
    hostname = default_server_hostname;
    is_hostname = false;
    ip = default_server_ip;
    is_ip = true;
    port = default_server_port;
    item_id = 0;
}

void Tserver_settings::to_dialog(Tserver_config_view& dialog) const {
    dialog.set_text(Tsrvcfg_edit::ed_ip, ip);
    dialog.set_enabled(Tsrvcfg_edit::ed_ip, is_ip);
    dialog.set_selected(Tsrvcfg_radio::rb_ip, is_ip);
    dialog.set_text(Tsrvcfg_edit::ed_hostname, hostname);
    // With both switches on the socket takes the address (apply_to_socket): the dialog
    // shows that choice, so that an unchanged Done keeps it.
    const bool by_hostname = is_hostname && !is_ip;
    dialog.set_enabled(Tsrvcfg_edit::ed_hostname, by_hostname);
    dialog.set_selected(Tsrvcfg_radio::rb_hostname, by_hostname);
    dialog.set_text(Tsrvcfg_edit::ed_port, std::to_string(port));
    dialog.set_geometry({srvset_top, srvset_left, srvset_height, srvset_width});
}

bool Tserver_settings::from_dialog(Tserver_config_view& dialog) {
    const auto new_port = to_whole_number(dialog.text(Tsrvcfg_edit::ed_port));
    // The port is checked before any field is assigned, so a rejected dialog leaves the settings
    // as they were. "+80" passes as 80; "0", "65536" and "80 " are refused.
    if (!new_port || *new_port < 1 || *new_port > 65535) {
        app.message_box(QVT_TEXT("qvt", "The tcp port of the server needs to be a number between 1 and 65535 inclusive."),
                        QVT_TEXT("qvt", "Bad port number"));
        dialog.focus(Tsrvcfg_edit::ed_port);
        return false;
    }
    port = *new_port;
    item_id = dialog.selected_item_index();
    ip = dialog.text(Tsrvcfg_edit::ed_ip);
    hostname = dialog.text(Tsrvcfg_edit::ed_hostname);
    is_ip = dialog.selected(Tsrvcfg_radio::rb_ip);
    is_hostname = dialog.selected(Tsrvcfg_radio::rb_hostname);
    const Tgeometry g = dialog.geometry();
    srvset_top = g.top;
    srvset_left = g.left;
    srvset_height = g.height;
    srvset_width = g.width;
    return true;
}

// The address wins when both switches are on. With neither on, only the port is passed and the
// socket's target stays as it was.
bool Tserver_settings::apply_to_socket(Tclient_socket& socket) {
    bool accepted = true;
    if (is_ip)
        accepted = socket.set_address(ip) && socket.set_host("");
    else if (is_hostname)
        accepted = socket.set_address("") && socket.set_host(hostname);
    // The port is set only once the target was accepted; a refusal at either step ends in the one
    // message below.
    accepted = accepted && socket.set_port(port);
    if (!accepted)
        app.message_box(QVT_TEXT("qvt", "Please correct the server settings (IP, hostname, port)."), QVT_TEXT("qvt", "Socket error"));
    return accepted;
}
