#include "protocol/login.h"

#include "platform/shown_text.h"
#include "protocol/qvp3.h"
#include "settings/settings.h"

namespace {

constexpr uint32_t plain_text = 1;
constexpr uint32_t no_credentials = 4;

constexpr size_t name_chars = 16;
constexpr size_t password_chars = 18;

}  // namespace

namespace qvp3 {

std::unique_ptr<uint8_t[]> make_login_record(uint32_t encryption, std::string_view name, std::string_view password) {
    constexpr size_t length = Tlogin_view<uint8_t>::payload_length;
    constexpr size_t name_at = 4;
    constexpr size_t password_at = name_at + Tlogin_view<uint8_t>::name_width;
    auto record = std::make_unique<uint8_t[]>(length);  // zeroed
    store_u32(record.get(), encryption);
    // Each field is one wider than the text it may hold, so the text is always terminated.
    store_text(record.get() + name_at, Tlogin_view<uint8_t>::name_width, name.substr(0, name_chars));
    store_text(record.get() + password_at, Tlogin_view<uint8_t>::password_width, password.substr(0, password_chars));
    return record;
}

}  // namespace qvp3

Tlogin::Tlogin(Tsettings& settings, Tcommand_queue& queue, Tapp_services& app, Tlogin_dialog& dialog)
    : settings_(settings), queue_(queue), app_(app), dialog_(dialog) {}

void Tlogin::handle_request(uint32_t encryption) {
    switch (encryption) {
    case plain_text:
    case no_credentials: login(encryption); return;
    case 2:
    case 3:
        // The request to end the connection is on its way before the user reads why.
        queue_.enqueue(cmd_disconnect);
        app_.message_box(QVT_TEXT("qvt", "Server requested unimplemented encryption method!"),
                         QVT_TEXT("qvt", "QVR message"));
        return;
    default:
        queue_.enqueue(cmd_disconnect);
        app_.message_box(QVT_TEXT("qvt", "Unable to authenticate!\nServer supplied bad encryption type."),
                         QVT_TEXT("qvt", "QVR message"));
        return;
    }
}

void Tlogin::login(uint32_t type) {
    waiting_type_ = type;
    if (waiting_) return;
    waiting_ = true;
    settings_.with_saved_password([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        waiting_ = false;
        login_now(waiting_type_);
    });
}

void Tlogin::login_now(uint32_t type) {
    // The dialog's result is not examined: the login goes ahead with what the settings
    // hold afterwards. A saved password that cannot be opened counts as none saved.
    const bool password_needed = !settings_.save_pwd || settings_.saved_password_lost();
    if (password_needed && type != no_credentials) dialog_.run_modal(settings_);

    auto record = type == no_credentials ? qvp3::make_login_record(type, "", "")
                                         : qvp3::make_login_record(type, settings_.user_name, settings_.user_password);
    queue_.enqueue(cmd_login, std::move(record), qvp3::Tlogin_view<uint8_t>::payload_length);
}
