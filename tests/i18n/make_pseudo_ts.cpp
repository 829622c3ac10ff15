// make_pseudo_ts IN.ts OUT.ts: a pseudo-translation of a catalogue made by lupdate, every
// text translated as itself lengthened by 40 % (as many translations are) and put in
// brackets ("&online" -> "[&online~~~]"). Shown with it, a text without brackets was never
// looked up, and a cut-off bracket shows a layout too tight for a longer translation.
#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cstdio>

namespace {

// Two fifths more visible characters (access-key marks and line breaks not counted), at
// least one, added at the end of the text.
QString pseudo(const QString& source) {
    qsizetype visible = 0;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] == QLatin1Char('&') && i + 1 < source.size() && source[i + 1] != QLatin1Char('&')) continue;
        if (source[i] != QLatin1Char('\n')) ++visible;
    }
    const qsizetype extra = std::max<qsizetype>(1, (visible * 2 + 4) / 5);
    return QLatin1Char('[') + source + QString(extra, QLatin1Char('~')) + QLatin1Char(']');
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: make_pseudo_ts IN.ts OUT.ts\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "make_pseudo_ts: cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    QXmlStreamReader reader(&in);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    QString source;
    int translated = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartDocument()) {
            writer.writeStartDocument();
        } else if (reader.isEndDocument()) {
            writer.writeEndDocument();
        } else if (reader.isStartElement() && reader.name() == u"TS") {
            writer.writeStartElement(QStringLiteral("TS"));
            writer.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
            writer.writeAttribute(QStringLiteral("language"), QStringLiteral("en"));
        } else if (reader.isStartElement() && reader.name() == u"source") {
            source = reader.readElementText();
            writer.writeTextElement(QStringLiteral("source"), source);
        } else if (reader.isStartElement() && reader.name() == u"translation") {
            reader.skipCurrentElement();
            writer.writeTextElement(QStringLiteral("translation"), pseudo(source));
            ++translated;
        } else if (reader.isStartElement()) {
            writer.writeStartElement(reader.name().toString());
            writer.writeAttributes(reader.attributes());
        } else if (reader.isEndElement()) {
            writer.writeEndElement();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            writer.writeCharacters(reader.text().toString());
        } else if (reader.isDTD()) {
            writer.writeDTD(reader.text().toString());
        }
    }
    if (reader.hasError() || translated == 0) {
        std::fprintf(stderr, "make_pseudo_ts: %s: %s\n", argv[1],
                     reader.hasError() ? qPrintable(reader.errorString()) : "no message to translate");
        return 1;
    }
    return out.flush() ? 0 : 1;
}
