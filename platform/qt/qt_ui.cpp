#include "platform/qt/qt_ui.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

// The resource lives in a static library: nothing would pull it in without this call.
static void init_icon_resource() { Q_INIT_RESOURCE(qvt_icon); }

namespace {

// One icon for every window, box and the tray: copies share its engine, so the SVG is
// parsed once and each size is rasterised once. Released with the application, while
// the pixmaps it caches can still be freed.
std::optional<QIcon> shared_icon;

void release_icon() { shared_icon.reset(); }

}  // namespace

QIcon qvt_program_icon() {
    if (!shared_icon) {
        static const bool ready = (init_icon_resource(), true);
        (void)ready;
        shared_icon.emplace(QStringLiteral(":/qvt/qvt.svg"));
        qAddPostRoutine(release_icon);
    }
    return *shared_icon;
}

QString to_qstring(std::string_view text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString shown_text(std::string_view text) {
    const std::string source(text);
    const QString translated = QCoreApplication::translate("qvt", source.c_str());
    // Without a translation, translate() gives the text back read as UTF-8; to_qstring
    // keeps a text that is not UTF-8 intact.
    return translated == QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())) ? to_qstring(text)
                                                                                                 : translated;
}

bool shows_text(const QString& shown, std::string_view text) {
    // ASCII reads the same in UTF-8 and Latin-1; anything else takes the full decoding.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return shown == to_qstring(text);
    return shown == QLatin1StringView(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_std_string(const QString& text) { return text.toStdString(); }
