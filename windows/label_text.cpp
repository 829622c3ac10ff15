#include "windows/label_text.h"

#include <algorithm>

#include "platform/qt/qt_ui.h"

namespace {
// Room for any 32-bit figure and any online time ("596523:14:07"), so that a figure
// growing by a digit does not reallocate either.
constexpr qsizetype figure_room = 16;
}  // namespace

Tlabel_text::Tlabel_text() {
    for (QString& buffer : buffers_)
        buffer.reserve(figure_room);
}

bool Tlabel_text::show(QLabel& label, std::string_view text) {
    if (shows_text(label.text(), text)) return false;
    QString& buffer = buffers_[next_];
    next_ ^= 1;
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // resize keeps the reserved room; data() copies only a buffer someone still holds.
        buffer.resize(static_cast<qsizetype>(text.size()));
        QChar* out = buffer.data();
        for (char c : text)
            *out++ = QLatin1Char(c);
    } else {
        buffer = to_qstring(text);
    }
    label.setText(buffer);
    return true;
}
