/*
 * Keeps the server's address, host name and port, with the dialog's geometry, moving them between
 * the settings store, the dialog and the client socket. One table of rows drives load, save and
 * set_defaults, while two name lists fix the order of reading and writing. Construction loads and
 * then configures the socket; destruction saves. from_dialog changes only the members, so saving
 * and apply_to_socket are separate steps for the caller.
 */
#include "settings/server_settings.h"

#include <arpa/inet.h>
#include <string>

#include "platform/shown_text.h"
#include "settings/value_io.h"
#include "settings/value_table.h"

namespace {

// Compile-time constants because the centring templates take them as arguments; they are also the
// default height and width.
constexpr int32_t dialog_width = 436;
constexpr int32_t dialog_height = 209;

constexpr Tvalue_row<Tserver_settings> values[] = {
    integer_value("srvset_top", &Tserver_settings::srvset_top, centred_top<dialog_width, dialog_height>),
    integer_value("srvset_left", &Tserver_settings::srvset_left, centred_left<dialog_width, dialog_height>),
    integer_value("srvset_height", &Tserver_settings::srvset_height, dialog_height),
    integer_value("srvset_width", &Tserver_settings::srvset_width, dialog_width),
    text_value("hostname", &Tserver_settings::hostname, default_server_hostname),
    boolean_value("is_hostname", &Tserver_settings::is_hostname, false),
    text_value("ip", &Tserver_settings::ip, default_server_ip),
    boolean_value("is_ip", &Tserver_settings::is_ip, true),
    integer_value("port", &Tserver_settings::port, default_server_port),
    integer_value("item_id", &Tserver_settings::item_id, 0),
};
// The two texts are saved in the opposite order from the load.
constexpr std::string_view load_order[] = {"is_ip",      "is_hostname", "port",          "ip",           "hostname",
                                           "srvset_top", "srvset_left", "srvset_height", "srvset_width", "item_id"};
constexpr std::string_view save_order[] = {"is_ip",      "is_hostname", "port",          "hostname",     "ip",
                                           "srvset_top", "srvset_left", "srvset_height", "srvset_width", "item_id"};
// The build stops when either order fails the check against the table, so a new row has to be
// named in both lists.
static_assert(orders_cover(values, load_order) && orders_cover(values, save_order));

}  // namespace

Tserver_settings::Tserver_settings(Tkey_store& store_key, Tapp_services& app, Tclient_socket& socket)
    : store_key(store_key), app(app) {
    // Comes before the socket call, which uses the loaded members. The result is dropped: after a
    // failed load the socket gets the defaults.
    load();
    apply_to_socket(socket);
}

// Needs the store still alive, so Tsettings resets this object before its key. A failed write goes
// unreported here.
Tserver_settings::~Tserver_settings() { save(); }

bool Tserver_settings::load() {
    Tvalue_reader r(store_key);
    read_values(r, *this, values, load_order);
    return finish_load(store_key, r, *this);
}

bool Tserver_settings::save() {
    Tvalue_writer w(store_key);
    write_values(w, *this, values, save_order);
    return w.finish();
}

// The screen size is needed because the default top and left are computed from it.
void Tserver_settings::set_defaults() { set_default_values(*this, values, app.screen_size()); }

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

// inet_pton returns 1 only for text it could parse, so empty text gives false. The parsed address
// itself is not used.
bool is_ipv4_text(const std::string& text) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool Tserver_settings::from_dialog(Tserver_config_view& dialog) {
    const auto new_port = to_whole_number(dialog.text(Tsrvcfg_edit::ed_port));
    // The empty result is tested first, before it is dereferenced. 0 and 65536 are refused, 1 and
    // 65535 pass.
    if (!new_port || *new_port < 1 || *new_port > 65535) {
        app.message_box(QVT_TEXT("qvt",
                                 "The tcp port of the server needs to be a number between 1 and 65535 inclusive."),
                        QVT_TEXT("qvt", "Bad port number"));
        dialog.focus(Tsrvcfg_edit::ed_port);
        return false;
    }
    // An address is never looked up as a name (the socket refuses other text): refused
    // here, where the user can still correct it, rather than at the next connect.
    if (dialog.selected(Tsrvcfg_radio::rb_ip) && !is_ipv4_text(dialog.text(Tsrvcfg_edit::ed_ip))) {
        app.message_box(QVT_TEXT("qvt",
                                 "The IP address of the server needs to be an IPv4 address: four numbers "
                                 "from 0 to 255 with dots between them, such as 192.168.1.2."),
                        QVT_TEXT("qvt", "Bad IP address"));
        dialog.focus(Tsrvcfg_edit::ed_ip);
        return false;
    }
    // Both checks are passed from here on. A new check belongs above this line, or a refusal would
    // leave the members half changed.
    port = *new_port;
    item_id = dialog.selected_item_index();
    // Stored even when the host name is chosen, in which case the text was not checked as an
    // address.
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

bool Tserver_settings::apply_to_socket(Tclient_socket& socket) {
    bool accepted = true;
    // The target not in use is cleared with an empty text. With both switches off neither is
    // touched and only the port is set.
    if (is_ip)
        accepted = socket.set_address(ip) && socket.set_host("");
    else if (is_hostname)
        accepted = socket.set_address("") && socket.set_host(hostname);
    // Testing accepted first means the port is not tried after a refused address or host.
    accepted = accepted && socket.set_port(port);
    if (!accepted)
        app.message_box(QVT_TEXT("qvt", "Please correct the server settings (IP, hostname, port)."),
                        QVT_TEXT("qvt", "Socket error"));
    return accepted;
}
