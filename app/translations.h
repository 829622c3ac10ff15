#pragma once
// The user's language: translations picked by the locale, where they exist.

#include <QLocale>
#include <QString>

class QObject;

// Installs the translations for `locale` that exist: Qt's own (the message boxes' buttons,
// the socket's error texts) from Qt's translations folder, and the program's from
// `own_folder` (the build compiles them into the resources under :/i18n). The translators
// belong to `owner` and leave with it. Returns how many were installed; none is no error,
// the texts then stay in English.
int install_translations(const QLocale& locale, QObject* owner, const QString& own_folder = QStringLiteral(":/i18n"));
