#include "windows/shown_state.h"

#include <QCoreApplication>
#include <QLabel>
#include <array>
#include <charconv>
#include <string_view>

#include "platform/qt/qt_ui.h"
#include "protocol/format.h"

namespace {

void show_text(QLabel& label, std::string_view text) {
    if (!shows_text(label.text(), text)) label.setText(to_qstring(text));
}

}  // namespace

QColor shown_color(Trgb color) {
    return color.desktop_background ? desktop_background_stand_in : QColor(color.red, color.green, color.blue);
}

QString state_description(const QString& client_text, const QString& line_text, bool autohangup) {
    // In the main window's context, where the texts were first translated.
    //: %1 the client status, %2 the line status
    const QString state = QCoreApplication::translate("Tfrm_qvrmain", "client %1, line %2").arg(client_text, line_text);
    return autohangup ? QCoreApplication::translate("Tfrm_qvrmain", "%1, automatic hangup on").arg(state)
                      : QCoreApplication::translate("Tfrm_qvrmain", "%1, automatic hangup off").arg(state);
}

void show_number(QLabel& label, int64_t value) {
    std::array<char, 24> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    show_text(label, std::string_view(text.data(), static_cast<size_t>(end - text.data())));
}

void show_online_time(QLabel& label, int32_t seconds) {
    std::array<char, 14> hms{};
    format_hms(seconds, hms);
    show_text(label, hms.data());
}
