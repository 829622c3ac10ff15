#include "platform/qt/qt_ui.h"

#include <QStringDecoder>

// The resource lives in a static library: nothing would pull it in without this call.
static void init_icon_resource() { Q_INIT_RESOURCE(qvt_icon); }

QIcon qvt_program_icon() {
    static const bool ready = (init_icon_resource(), true);
    (void)ready;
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
