/*
 * Turns state values into what the windows display: a colour, a translated sentence, and figures
 * in labels. The two figure functions format into a stack array and hand it to Tlabel_text, which
 * leaves a label alone when it already shows that text.
 */
#include "windows/shown_state.h"

#include <QCoreApplication>
#include <QLabel>
#include <array>
#include <charconv>
#include <string_view>

#include "protocol/format.h"

QColor shown_color(Trgb color) {
    return color.desktop_background ? desktop_background_stand_in : QColor(color.red, color.green, color.blue);
}

// The two-argument arg fills both places in one pass, so a %2 inside the client text stays as it
// is.
QString state_description(const QString& client_text, const QString& line_text, bool autohangup) {
    // In the main window's context, where the texts were first translated.
    //: %1 the client status, %2 the line status
    const QString state = QCoreApplication::translate("Tfrm_qvrmain", "client %1, line %2").arg(client_text, line_text);
    return autohangup ? QCoreApplication::translate("Tfrm_qvrmain", "%1, automatic hangup on").arg(state)
                      : QCoreApplication::translate("Tfrm_qvrmain", "%1, automatic hangup off").arg(state);
}

void show_number(QLabel& label, Tlabel_text& text, int64_t value) {
    // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text.show(label, std::string_view(digits.data(), static_cast<size_t>(end - digits.data())));
}

void show_online_time(QLabel& label, Tlabel_text& text, int32_t seconds) {
    std::array<char, 14> hms{};
    format_hms(seconds, hms);
    text.show(label, hms.data());
}
