#include "platform/qt/qt_ui.h"

#include <QStringDecoder>

QFont qvt_ui_font() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QIcon qvt_program_icon() {
    return QIcon(QStringLiteral(":/qvt/qvt.svg"));
}

QString to_qstring(std::string_view text) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_std_string(const QString& text) {
    return text.toStdString();
}
